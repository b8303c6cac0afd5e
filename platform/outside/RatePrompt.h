#pragma once
// The rate-the-app prompt. It counts the application's uses in the user defaults and, once the
// configured number of days and uses has passed, asks the user with an alert to rate the app;
// agreeing opens the app's page in the store. Declining stops it for good; "later" asks again a
// day later. A new application version starts the count afresh.
#include <memory>
#include <string>

#include "platform/outside/CallJournal.h"
#include "platform/ui/AlertView.h"

namespace outside {

class RatePrompt {
public:
    virtual ~RatePrompt() = default;
    virtual void setAppId(const std::string& storeID) = 0;
    virtual void setDaysUntilPrompt(double days) = 0;
    virtual void setUsesUntilPrompt(int uses) = 0;
    // True: the store page opens in the store application rather than inside the app.
    virtual void setOpenInAppStore(bool openInAppStore) = 0;
    // One use of the application; the prompt may show now when `canPromptForRating`.
    virtual void appLaunched(bool canPromptForRating) = 0;

    static std::shared_ptr<RatePrompt> shared();
    static void setShared(std::shared_ptr<RatePrompt> prompt);
};

class LocalRatePrompt : public RatePrompt, public ui::AlertViewDelegate, public std::enable_shared_from_this<LocalRatePrompt> {
public:
    // User-defaults keys.
    static constexpr const char* kFirstUseDate = "RatePromptFirstUseDate";
    static constexpr const char* kUseCount = "RatePromptUseCount";
    static constexpr const char* kTrackedVersion = "RatePromptCurrentVersion";
    static constexpr const char* kRatedCurrentVersion = "RatePromptRatedCurrentVersion";
    static constexpr const char* kDeclinedToRate = "RatePromptDeclinedToRate";
    static constexpr const char* kReminderRequestDate = "RatePromptReminderRequestDate";
    static constexpr double kDaysBeforeReminding = 1;

    void setAppId(const std::string& storeID) override { m_appID = storeID; }
    void setDaysUntilPrompt(double days) override { m_daysUntilPrompt = days; }
    void setUsesUntilPrompt(int uses) override { m_usesUntilPrompt = uses; }
    void setOpenInAppStore(bool open) override { m_openInAppStore = open; }
    void appLaunched(bool canPromptForRating) override;

    bool ratingConditionsHaveBeenMet() const;
    // The store page of the app: the "StorePage" setting with "%@" replaced by the store id.
    std::string storePageURL() const;
    bool openInAppStore() const { return m_openInAppStore; }
    const std::shared_ptr<ui::AlertView>& alert() const { return m_alert; }

    // Alert buttons: "No, Thanks" (cancel, 0), "Rate <app>" (1), "Remind me later" (2).
    void clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    void showPrompt();

    std::string m_appID;
    double m_daysUntilPrompt = 30;
    int m_usesUntilPrompt = 20;
    bool m_openInAppStore = true;
    std::shared_ptr<ui::AlertView> m_alert;
};

class RecordingRatePrompt : public RatePrompt, public Journaled {
public:
    void setAppId(const std::string& id) override { journal("ratePrompt.setAppId"); appID = id; }
    void setDaysUntilPrompt(double d) override { journal("ratePrompt.setDaysUntilPrompt"); days = d; }
    void setUsesUntilPrompt(int u) override { journal("ratePrompt.setUsesUntilPrompt"); uses = u; }
    void setOpenInAppStore(bool o) override { journal("ratePrompt.setOpenInAppStore"); openInAppStore = o; }
    void appLaunched(bool can) override { journal("ratePrompt.appLaunched"); ++launches; canPrompt = can; }

    std::string appID;
    double days = -1;
    int uses = -1;
    bool openInAppStore = false;
    int launches = 0;
    bool canPrompt = false;
};

}  // namespace outside
