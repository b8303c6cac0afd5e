#pragma once
// Phones a finished tone can be sent to: phones and memory cards the desktop has mounted (an Android
// phone over MTP or PTP through GVfs, a removable drive laid out like a phone's storage), and phones
// paired through KDE Connect or GSConnect on the session bus. An iPhone is listed too, as a target
// that cannot take a tone from here: it needs Apple's own sync software.
//
// Finding and sending block (the mounts, the bus, the copy) and so run on background workers; the
// main loop only hears the answers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Result.h"

namespace outside {

enum class PhoneToneKind { Ringtone, TextTone };

struct PhoneTarget {
    enum class Kind {
        Mounted,     // a folder tree: the phone's storage over MTP/PTP, or a removable drive
        KDEConnect,  // a device paired with the KDE Connect daemon
        GSConnect,   // a device paired with GSConnect
        IPhone,      // cannot take a tone from here
    };
    Kind kind = Kind::Mounted;
    std::string name;     // as the desktop names the mount or the device
    // Mounted: the URI of the storage folder that holds (or gets) Ringtones/ and Notifications/.
    // KDE Connect: the device id. GSConnect: the device's object path.
    std::string address;
    bool reachable = true;  // a paired device out of reach is listed but takes nothing

    bool canReceive() const { return kind != Kind::IPhone && reachable; }
    // "phone over USB", "removable drive", "KDE Connect", "GSConnect", "iPhone".
    std::string description() const;
    // Whether the phone plays a tone file with this extension ("ogg", no dot, any case). Android
    // phones and the players on memory cards take Ogg, MP3 and plain MPEG-4 audio; the .m4r name is
    // the iPhone's alone and ignored there.
    bool plays(const std::string& extension) const;
    // Where a tone of `kind` ends up, for messages: "Ringtones/" on a mounted phone, the download
    // folder on a paired one.
    std::string landingPlace(PhoneToneKind kind) const;
};

struct PhoneSendReport {
    std::string fileName;        // the name the tone has on the phone
    std::string destinationURI;  // a mounted phone's copy; empty for a paired phone
};

class PhoneTargets {
public:
    static constexpr const char* kNoPhoneFound =
        "No phone found: plug in an Android phone and allow file transfer, or pair it with KDE Connect";
    static constexpr const char* kIPhoneNote =
        "An iPhone takes ringtones only through Apple's own sync software; see Help, \"Getting a tone onto your phone\".";

    // Every target found now, mounted ones first (blocking: a worker's call). `callTimeout` bounds
    // each bus call; a bus or a daemon that is not there adds nothing.
    static std::vector<PhoneTarget> findNow(double callTimeout = 3);
    // The same on a background worker; `done` runs on the main loop.
    static foundation::CancellationToken find(std::function<void(std::vector<PhoneTarget>)> done);

    // Sends `file` to `target` (blocking). A mounted phone gets a copy in Ringtones/ (a text tone in
    // Notifications/), the folder made if missing, under the file's name or the first free one
    // ("Name-1.ogg"); the copy is written under a hidden name and renamed when complete, so a
    // failure (full, unplugged, read-only, cancelled) leaves nothing behind. `progress` hears
    // (bytes done, bytes in all) on the calling thread.
    static foundation::Result<PhoneSendReport> sendNow(const PhoneTarget& target, const std::filesystem::path& file,
                                                       PhoneToneKind kind,
                                                       const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                                       const foundation::CancellationToken& token, double callTimeout = 10);
    // The same on a background worker; `progress` (0 to 1) and `done` run on the main loop.
    static foundation::CancellationToken send(PhoneTarget target, std::filesystem::path file, PhoneToneKind kind,
                                              std::function<void(double)> progress,
                                              std::function<void(foundation::Result<PhoneSendReport>)> done);

    // What to do on the phone once the tone is there, for the alert and the command line.
    static std::string advice(const PhoneTarget& target, PhoneToneKind kind);

    // The target named `name` (exactly, else ignoring case); nullptr when none or several are.
    static const PhoneTarget* named(const std::vector<PhoneTarget>& targets, const std::string& name);
};

}  // namespace outside
