#pragma once
// One entry of the menu catalogue (Categories.plist): what it is called, how it looks, which
// root-controller operation it runs, and whether it is shown (secret entries, entries switched on
// and off by a remote validation address, new-entry marks).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

extern const char* const kNotificationSetCompetitionURL;     // "_Notification_SetCompetitionURL"
extern const char* const kNotificationDidValidateCategory;   // "_Notification_DidValidateCategory"
extern const char* const kNewCategorySeenPrefix;             // "_NSUserDefaults_NewCategorySeenPrefix_"

class Category : public foundation::Object {
public:
    Category() = default;
    TS_CLASS_NAME(Category)

    // Builds an entry from its catalogue dictionary; starts the entry's remote check.
    static std::shared_ptr<Category> categoryWithDictionary(const foundation::Dictionary& entry);

    const std::string& localizationKey() const { return m_localizationKey; }
    void setLocalizationKey(std::string v) { m_localizationKey = std::move(v); }
    const std::string& title() const { return m_title; }
    void setTitle(std::string v) { m_title = std::move(v); }
    const std::string& prefix() const { return m_prefix; }
    void setPrefix(std::string v) { m_prefix = std::move(v); }
    const std::optional<std::string>& iconName() const { return m_iconName; }
    void setIconName(std::optional<std::string> v) { m_iconName = std::move(v); }
    bool showDisclosure() const { return m_showDisclosure; }
    void setShowDisclosure(bool v) { m_showDisclosure = v; }
    // The root-controller operation ("showCreateRingtone:"); empty when the entry has none.
    const std::string& selector() const { return m_selector; }
    void setSelector(std::string v) { m_selector = std::move(v); }
    const std::string& selectorString() const { return m_selectorString; }
    void setSelectorString(std::string v) { m_selectorString = std::move(v); }
    bool isSecret() const { return m_isSecret; }
    void setIsSecret(bool v) { m_isSecret = v; }
    const std::optional<foundation::URL>& URL() const { return m_URL; }
    void setURL(std::optional<foundation::URL> v) { m_URL = std::move(v); }
    const std::string& toneCategory() const { return m_toneCategory; }
    void setToneCategory(std::string v) { m_toneCategory = std::move(v); }
    const std::optional<std::string>& validationUserDefaultsString() const { return m_validationUserDefaultsString; }
    void setValidationUserDefaultsString(std::optional<std::string> v) { m_validationUserDefaultsString = std::move(v); }
    const std::optional<foundation::URL>& validationURL() const { return m_validationURL; }
    // Stores the address and, when the entry has a validation key and the validation server is
    // known to be reachable, starts the remote check in the background. The check works on its
    // own copy of the address, so the address may change (or go) while it runs.
    void setValidationURL(std::optional<foundation::URL> url);
    bool isInvalid() const { return m_isInvalid; }
    void setIsInvalid(bool v) { m_isInvalid = v; }
    bool isNew() const { return m_isNew; }
    void setIsNew(bool v) { m_isNew = v; }

    // The user selected the entry: the new-entry mark goes, for good.
    void setSeen();

    // What the fetch found: no answer (transport failure, undecodable body), valid or invalid.
    enum class ValidationAnswer { NoAnswer, Valid, Invalid };
    // The remote check's fetch; runs in the background and touches no entry.
    static ValidationAnswer _asyncCheckValidationURL(const foundation::URL& address,
                                                     const foundation::CancellationToken& cancellation);
    // The main-thread steps that follow the fetch.
    void didValidate();
    void didNotValidate();
    void doneValidating();

    // Whether a check of this entry is under way (tests wait on it).
    bool isValidating() const { return m_validating; }

    // The largest validation answer read: the answer is a number.
    static constexpr std::size_t kMaxValidationAnswerSize = 1024;

private:
    std::string m_localizationKey;
    std::string m_title;
    std::string m_prefix;
    std::optional<std::string> m_iconName;
    bool m_showDisclosure = false;
    std::string m_selector;
    std::string m_selectorString;
    bool m_isSecret = false;
    std::optional<foundation::URL> m_URL;
    std::string m_toneCategory;
    std::optional<std::string> m_validationUserDefaultsString;
    std::optional<foundation::URL> m_validationURL;
    bool m_isInvalid = false;
    bool m_isNew = false;
    // The running check's delivery holds the entry alive until doneValidating.
    bool m_validating = false;
};

// The catalogue in menu order, secret entries left out when `hideSecrets`, switched-off entries
// always left out. A missing or unreadable catalogue gives an empty list.
std::vector<std::shared_ptr<Category>> categoriesFromCatalogue(bool hideSecrets);

