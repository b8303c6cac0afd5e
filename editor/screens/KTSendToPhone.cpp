/*
 * Takes one tone through finding phones, choosing one, converting if needed, sending and
 * reporting. start stores the tone, showTargets fills m_offered, and a click leads to sendTo,
 * which either delivers the file or converts it first; finished then builds the final message from
 * m_target and m_convertedNote. The asynchronous steps hold only a weak pointer, so the object
 * must be owned by a shared_ptr, and their callbacks do nothing once it is gone. setBusy marks the
 * stretches during which start is ignored.
 */
#include "editor/screens/KTSendToPhone.h"

#include "editor/sound/SendCommands.h"
#include "editor/sound/ToneConversion.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"

using outside::PhoneTarget;
using outside::PhoneTargets;
using outside::PhoneToneKind;

namespace {

std::string localized(const char* key) { return foundation::NSLocalizedString(key); }

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// Also the key by which clickedButtonAtIndex finds the target again, so the list and the lookup
// must both build titles here.
std::string buttonTitle(const PhoneTarget& target) { return target.name + " (" + target.description() + ")"; }

// Gives the extension without its dot, "m4r" for "song.m4r". The empty case is kept apart because
// substr(1) throws on an empty string.
std::string extensionOf(const std::filesystem::path& file) {
    const std::string ext = file.extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

// The help page's part on getting a tone onto each kind of phone.
void openPhoneHelp() {
    auto page = foundation::Bundle::mainBundle().pathForResource("HelpSetTone.html");
    if (!page) {
        foundation::LogString("Send to Phone: the help page is missing from the bundle");
        return;
    }
    // The fragment is added to the finished URL; as part of the path, "#" would count as a
    // character of the file name.
    if (auto url = foundation::URL::fromString(foundation::URL::fileURL(page->string()).absoluteString() + "#phone"))
        ui::Application::sharedApplication().openURL(*url);
}

}  // namespace

void KTSendToPhone::start(const std::filesystem::path& tone, bool textTone, KTToneFormat preferred) {
    // A second start would replace m_tone and its settings under a search or transfer that still
    // reads them.
    if (m_busy) return;
    m_tone = tone;
    m_textTone = textTone;
    m_preferred = preferred;
    setBusy(localized("SEND LOOKING"));
    std::weak_ptr<KTSendToPhone> weak = weak_from_this();
    PhoneTargets::find([weak](std::vector<PhoneTarget> targets) {
        if (auto self = weak.lock()) self->showTargets(std::move(targets));
    });
}

void KTSendToPhone::showTargets(std::vector<PhoneTarget> targets) {
    // Idle again while the user chooses, since cancelling the alert calls nothing that would clear
    // the busy state.
    setBusy("");
    m_offered.clear();
    std::string notes;
    for (auto& t : targets) {
        // A reachable phone gets a button, an unreachable one a line in the message. An iPhone
        // that cannot receive gets neither, because kIPhoneNote is added in every case.
        if (t.canReceive()) m_offered.push_back(t);
        else if (t.kind != PhoneTarget::Kind::IPhone)
            notes += "\n" + foundation::stringWithFormat(localized("SEND NOT REACHABLE"), {buttonTitle(t)});
    }
    std::string message = m_offered.empty() ? std::string(PhoneTargets::kNoPhoneFound) + "."
                                            : foundation::stringWithFormat(localized("SEND CHOOSE"), {quoted(m_tone.filename().string())});
    message += notes + "\n\n" + PhoneTargets::kIPhoneNote;
    std::vector<std::string> others;
    for (const auto& t : m_offered) others.push_back(buttonTitle(t));
    others.push_back(localized("SEND IPHONE HELP"));
    auto alert = std::make_shared<ui::AlertView>(localized("SEND TO PHONE"), message, weak_from_this(),
                                                 localized(m_offered.empty() ? "ALERT BUTTON OK" : "SEND CANCEL"), others);
    alert->setTag(kListAlertTag);
    alert->show();
}

void KTSendToPhone::clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    if (alert.tag() != kListAlertTag || buttonIndex == alert.cancelButtonIndex()) return;
    const std::string title = alert.buttonTitleAtIndex(buttonIndex);
    if (title == localized("SEND IPHONE HELP")) {
        openPhoneHelp();
        return;
    }
    // Matched by title, so the position of the cancel and help buttons does not matter.
    for (const auto& t : m_offered)
        if (buttonTitle(t) == title) return sendTo(t);
}

void KTSendToPhone::sendTo(const PhoneTarget& target) {
    m_target = target;
    // Otherwise the note of an earlier converted send would appear in the report of this one.
    m_convertedNote.clear();
    const auto own = toneFormatNamed(extensionOf(m_tone));
    // An unknown extension is treated as M4R only for choosing the format. `own` stays empty, so
    // the test below fails and the file is converted even when the answer is M4R.
    const KTToneFormat toneFormat = own.value_or(KTToneFormat::M4R);
    const KTToneFormat format = formatForPhone(target, toneFormat, std::nullopt, m_preferred).value_or(KTToneFormat::Ogg);
    if (own && format == *own) return deliver(m_tone);

    // Never sent in a form the phone ignores: made again in one it plays.
    m_convertedNote = foundation::stringWithFormat(localized("SEND CONVERTED"),
                                                   {std::string(".") + toneFormatInfo(format).name, target.name,
                                                    "." + extensionOf(m_tone)});
    setBusy(localized("SEND CONVERTING"));
    std::weak_ptr<KTSendToPhone> weak = weak_from_this();
    toneconversion::convert(m_tone, format, m_textTone, [weak](foundation::Result<std::filesystem::path> converted) {
        auto self = weak.lock();
        if (!self) return;
        if (!converted) {
            // Without this the object would stay busy after a failed conversion and start would
            // ignore every later request.
            self->setBusy("");
            self->showOutcome(localized("SEND FAILED TITLE"), converted.message());
            return;
        }
        self->deliver(*converted);
    });
}

void KTSendToPhone::deliver(const std::filesystem::path& file) {
    setBusy(foundation::stringWithFormat(localized("SEND SENDING"), {"0"}));
    std::weak_ptr<KTSendToPhone> weak = weak_from_this();
    PhoneTargets::send(
        m_target, file, m_textTone ? PhoneToneKind::TextTone : PhoneToneKind::Ringtone,
        [weak](double fraction) {
            // Progress that arrives after finished is dropped, as it would set the busy state
            // again with nothing left to clear it. The percentage is cut, not rounded: 0.429 shows
            // as 42.
            if (auto self = weak.lock(); self && self->m_busy)
                self->setBusy(foundation::stringWithFormat(localized("SEND SENDING"), {std::to_string(int(fraction * 100))}));
        },
        [weak](foundation::Result<outside::PhoneSendReport> result) {
            if (auto self = weak.lock()) self->finished(result);
        });
}

void KTSendToPhone::finished(const foundation::Result<outside::PhoneSendReport>& result) {
    setBusy("");
    if (!result) {
        showOutcome(localized("SEND FAILED TITLE"), result.message());
        return;
    }
    const auto kind = m_textTone ? PhoneToneKind::TextTone : PhoneToneKind::Ringtone;
    // For a mounted phone the file name is joined directly to the landing place, with no separator
    // added here.
    const std::string where = m_target.kind == PhoneTarget::Kind::Mounted ? m_target.landingPlace(kind) + result->fileName
                                                                          : m_target.landingPlace(kind);
    std::string message = foundation::stringWithFormat(localized("SEND DONE MESSAGE"),
                                                       {quoted(result->fileName), m_target.name, where});
    if (!m_convertedNote.empty()) message += " " + m_convertedNote;
    showOutcome(localized("SEND DONE TITLE"), message + "\n\n" + PhoneTargets::advice(m_target, kind));
}

void KTSendToPhone::showOutcome(const std::string& title, const std::string& message) {
    // Has no delegate, so closing it triggers nothing further here.
    auto alert = std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>(),
                                                 localized("ALERT BUTTON OK"));
    alert->setTag(kOutcomeAlertTag);
    alert->show();
}

void KTSendToPhone::setBusy(std::string title) {
    // The text is the state: any non-empty title means busy. The flag changes before the callback,
    // so a listener that asks isBusy() gets the new answer.
    m_busy = !title.empty();
    if (m_busyChanged) m_busyChanged(title);
}
