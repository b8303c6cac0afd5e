#pragma once
// Recording doubles of every outside service, writing into one journal so a test sees in which
// order the services were called. Installed while the object lives and removed when it goes, so a
// failed assertion cannot leave them to later tests. Nothing reaches the network: the ad loader
// answers "no fill" and reachability answers no unless told otherwise.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/outside/Analytics.h"
#include "platform/outside/Backend.h"
#include "platform/outside/BannerAd.h"
#include "platform/outside/CallJournal.h"
#include "platform/outside/CrashReporter.h"
#include "platform/outside/OfferWall.h"
#include "platform/outside/RatePrompt.h"
#include "platform/outside/Reachability.h"

namespace testsupport {

// Puts every outside service back to its real default.
inline void removeOutsideDoubles() {
    outside::EventAnalytics::setShared(nullptr);
    outside::HitAnalytics::setShared(nullptr);
    outside::OfferWall::setShared(nullptr);
    outside::RatePrompt::setShared(nullptr);
    outside::CrashReporter::setShared(nullptr);
    outside::Backend::setShared(nullptr);
    outside::AdLoader::setShared(nullptr);
    outside::Reachability::setForcedAnswer(std::nullopt);
}

class OutsideDoubles {
public:
    OutsideDoubles() { install(); }
    ~OutsideDoubles() { removeOutsideDoubles(); }
    OutsideDoubles(const OutsideDoubles&) = delete;
    OutsideDoubles& operator=(const OutsideDoubles&) = delete;

    // Fresh doubles with an empty journal, installed in place of whatever serves now.
    void install() {
        journal = std::make_shared<outside::CallJournal>();
        events = std::make_shared<outside::RecordingEventAnalytics>();
        hits = std::make_shared<outside::RecordingHitAnalytics>();
        offerWall = std::make_shared<outside::RecordingOfferWall>();
        ratePrompt = std::make_shared<outside::RecordingRatePrompt>();
        crashReporter = std::make_shared<outside::RecordingCrashReporter>();
        backend = std::make_shared<outside::RecordingBackend>();
        adLoader = std::make_shared<outside::FixedAdLoader>(foundation::Error{"no fill", outside::kAdErrorNetwork});
        events->setJournal(journal);
        offerWall->setJournal(journal);
        ratePrompt->setJournal(journal);
        crashReporter->setJournal(journal);
        backend->setJournal(journal);
        outside::EventAnalytics::setShared(events);
        outside::HitAnalytics::setShared(hits);
        outside::OfferWall::setShared(offerWall);
        outside::RatePrompt::setShared(ratePrompt);
        outside::CrashReporter::setShared(crashReporter);
        outside::Backend::setShared(backend);
        outside::AdLoader::setShared(adLoader);
        outside::Reachability::setForcedAnswer(false);
    }

    // Names of the events logged to the event service, in order.
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : events->events()) names.push_back(e.name);
        return names;
    }

    std::shared_ptr<outside::CallJournal> journal;
    std::shared_ptr<outside::RecordingEventAnalytics> events;
    std::shared_ptr<outside::RecordingHitAnalytics> hits;
    std::shared_ptr<outside::RecordingOfferWall> offerWall;
    std::shared_ptr<outside::RecordingRatePrompt> ratePrompt;
    std::shared_ptr<outside::RecordingCrashReporter> crashReporter;
    std::shared_ptr<outside::RecordingBackend> backend;
    std::shared_ptr<outside::FixedAdLoader> adLoader;
};

}  // namespace testsupport
