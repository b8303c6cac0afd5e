#include "chrome/Category.h"

#include <cctype>
#include <cstdlib>

#include "chrome/Device.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/outside/Reachability.h"
#include "platform/outside/Settings.h"

const char* const kNotificationSetCompetitionURL = "_Notification_SetCompetitionURL";
const char* const kNotificationDidValidateCategory = "_Notification_DidValidateCategory";
const char* const kNewCategorySeenPrefix = "_NSUserDefaults_NewCategorySeenPrefix_";

namespace {

// A non-empty string value, else nullopt (an empty string counts as absent).
std::optional<std::string> nonEmptyString(const foundation::Value& v) {
    if (!v.isString() || v.asString().empty()) return std::nullopt;
    return v.asString();
}

// An address of the catalogue: absolute, or relative to the content server ("contest/valid.txt"),
// so the bundle itself names no server; a relative one is nothing while no server is set.
std::optional<foundation::URL> urlValue(const foundation::Value& v) {
    auto s = nonEmptyString(v);
    if (!s) return std::nullopt;
    if (s->find(':') != std::string::npos) return foundation::URL::fromString(*s);
    std::string server = outside::Settings::shared().stringForKey(outside::settings::kContentServer);
    while (!server.empty() && server.back() == '/') server.pop_back();
    if (server.empty()) return std::nullopt;
    return foundation::URL::fromString(server + "/" + (s->front() == '/' ? s->substr(1) : *s));
}

// The leading decimal integer of an answer: white space skipped, no digits counts as 0.
long long leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        any = true;
        if (value > 1'000'000'000'000LL) break;  // far past 1: the exact size no longer matters
        value = value * 10 + (text[i] - '0');
    }
    if (!any) return 0;
    return negative ? -value : value;
}

bool isValidUTF8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 99;
        if (extra == 99 || i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::shared_ptr<Category> Category::categoryWithDictionary(const foundation::Dictionary& dict) {
    const foundation::Value entry(dict);
    auto category = std::make_shared<Category>();
    category->m_localizationKey = entry["Title"].asString();
    std::string lookupKey = category->m_localizationKey;
    if (isIPad()) lookupKey += "-iPad";
    category->m_title = foundation::NSLocalizedString(lookupKey);
    category->m_prefix = entry["Prefix"].asString();
    category->m_showDisclosure = entry["ShowDisclosure"].asBool();
    category->m_iconName = nonEmptyString(entry["Icon"]);
    category->m_selectorString = entry["Action"].asString();
    if (!category->m_selectorString.empty()) category->m_selector = category->m_selectorString + ":";
    category->m_isSecret = entry["IsSecret"].asBool();
    category->m_URL = urlValue(entry["URL"]);
    category->m_toneCategory = entry["ToneCategory"].asString();

    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    category->m_validationUserDefaultsString = nonEmptyString(entry["ValidationUserDefaultsString"]);
    if (category->m_validationUserDefaultsString)
        category->m_isInvalid = !defaults.boolForKey(*category->m_validationUserDefaultsString);
    // The stored result is in place before a check can start.
    category->setValidationURL(urlValue(entry["ValidationURL"]));

    category->m_isNew = entry["New"].asBool() && !defaults.boolForKey(kNewCategorySeenPrefix + category->m_title);
    return category;
}

namespace {

// A validated entry's server that was not known to be reachable: when it becomes reachable the
// menus rebuild (through the path a validation takes), and the new entries start their checks.
void rebuildMenusWhenReachable() {
    static foundation::Observation observation = foundation::NotificationCenter::defaultCenter().addObserver(
        outside::kReachabilityChangedNotification, nullptr, [](const foundation::Notification& n) {
            auto it = n.userInfo.find("reachable");
            if (it != n.userInfo.end() && it->second.asBool())
                foundation::NotificationCenter::defaultCenter().post(kNotificationDidValidateCategory, nullptr);
        });
}

}  // namespace

void Category::setValidationURL(std::optional<foundation::URL> url) {
    m_validationURL = std::move(url);
    // Without a key there is nowhere to keep the result: such an entry has no remote check.
    if (!m_validationURL || !m_validationUserDefaultsString) return;
    // The server the check goes to, answered without waiting on the network.
    if (!outside::Reachability::reachabilityForURL(*m_validationURL)->isReachable()) {
        rebuildMenusWhenReachable();
        return;
    }
    if (m_validating) return;  // one check at a time per entry; the running one stores its answer
    m_validating = true;
    foundation::BackgroundWork::shared().schedule(
        [address = *m_validationURL](const foundation::CancellationToken& cancellation) {
            return _asyncCheckValidationURL(address, cancellation);
        },
        // Keeps the entry alive until its answer is stored.
        [self = sharedAs<Category>()](ValidationAnswer answer) {
            switch (answer) {
                case ValidationAnswer::Valid: self->didValidate(); break;
                case ValidationAnswer::Invalid: self->didNotValidate(); break;
                case ValidationAnswer::NoAnswer: self->doneValidating(); break;
            }
        });
    if (m_URL)
        foundation::NotificationCenter::defaultCenter().post(kNotificationSetCompetitionURL, this,
                                                             {{"URL", m_URL->absoluteString()}});
}

Category::ValidationAnswer Category::_asyncCheckValidationURL(const foundation::URL& address,
                                                              const foundation::CancellationToken& cancellation) {
    foundation::URLLoadOptions options;
    options.maxBodySize = kMaxValidationAnswerSize;
    options.cancellation = cancellation;
    auto answer = foundation::loadURL(address, options);
    const bool transportFailure = !answer.ok() && answer.error().code < 400;
    // Unreachable server, time-out, an oversized or undecodable body: the stored result stands.
    if (transportFailure || (answer.ok() && !isValidUTF8(answer->body))) return ValidationAnswer::NoAnswer;
    // An answer with an error status is an error page: like any text other than "1", it
    // counts as invalid.
    return answer.ok() && leadingInteger(answer->body) == 1 ? ValidationAnswer::Valid : ValidationAnswer::Invalid;
}

void Category::didValidate() {
    m_isInvalid = false;
    doneValidating();
}

void Category::didNotValidate() {
    m_isInvalid = true;
    doneValidating();
}

void Category::doneValidating() {
    if (m_validationUserDefaultsString) {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        const std::string& key = *m_validationUserDefaultsString;
        // The stored validity flag disagrees with the current state: store it and tell the menus.
        if (defaults.boolForKey(key) == m_isInvalid) {
            defaults.setBool(!m_isInvalid, key);
            defaults.synchronize();
            foundation::NotificationCenter::defaultCenter().post(kNotificationDidValidateCategory, this);
        }
    }
    m_validating = false;
}

void Category::setSeen() {
    m_isNew = false;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(true, kNewCategorySeenPrefix + m_title);
    defaults.synchronize();
}

std::vector<std::shared_ptr<Category>> categoriesFromCatalogue(bool hideSecrets) {
    std::vector<std::shared_ptr<Category>> result;
    auto path = foundation::Bundle::mainBundle().pathForResource("Categories", "plist");
    if (!path) return result;
    auto catalogue = foundation::readPropertyList(*path);
    if (!catalogue.ok()) return result;
    const foundation::Value& entries = (*catalogue)["Categories"];
    if (!entries.isArray()) return result;
    result.reserve(entries.size());
    for (const foundation::Value& entry : entries.asArray()) {
        if (!entry.isDictionary()) continue;
        // Created (and checked) even when it is then left out.
        auto category = Category::categoryWithDictionary(entry.asDictionary());
        if ((hideSecrets && category->isSecret()) || category->isInvalid()) continue;
        result.push_back(std::move(category));
    }
    return result;
}
