#pragma once
// Send to Phone, for the create screen and its saved-tone alert: looks for phones in the
// background, lists the ones found now in an alert (a paired phone out of reach and the iPhone are
// named with why they take nothing, the iPhone with its help page), converts the tone when the
// picked phone does not play its format, sends it and says where it went and how to pick it
// there. The screen's button shows what is going on ("Looking…", "Sending 42%").
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/sound/KTToneFormat.h"
#include "platform/foundation/Result.h"
#include "platform/outside/PhoneTargets.h"
#include "platform/ui/AlertView.h"

class KTSendToPhone : public ui::AlertViewDelegate, public std::enable_shared_from_this<KTSendToPhone> {
public:
    // Hears what the button should say while busy; an empty text when idle again.
    using BusyChanged = std::function<void(const std::string& busyTitle)>;
    explicit KTSendToPhone(BusyChanged busyChanged) : m_busyChanged(std::move(busyChanged)) {}

    // Looks for phones, then lets the user pick one for `tone`; one that does not play the tone's
    // format gets it in `preferred` (the format the user saves in) when it plays that, else as
    // Ogg. Ignored while busy.
    void start(const std::filesystem::path& tone, bool textTone, KTToneFormat preferred);
    bool isBusy() const { return m_busy; }

    void clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    static constexpr int kListAlertTag = 3801;
    static constexpr int kOutcomeAlertTag = 3802;

private:
    void showTargets(std::vector<outside::PhoneTarget> targets);
    void sendTo(const outside::PhoneTarget& target);
    void deliver(const std::filesystem::path& file);
    void finished(const foundation::Result<outside::PhoneSendReport>& result);
    void setBusy(std::string title);
    void showOutcome(const std::string& title, const std::string& message);

    BusyChanged m_busyChanged;
    bool m_busy = false;
    std::filesystem::path m_tone;
    bool m_textTone = false;
    KTToneFormat m_preferred = KTToneFormat::M4R;
    // The list alert's buttons after its cancel button, in order.
    std::vector<outside::PhoneTarget> m_offered;
    outside::PhoneTarget m_target;
    std::string m_convertedNote;
};
