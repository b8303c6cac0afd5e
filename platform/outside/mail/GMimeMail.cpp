// The mail module: messages written with GMime, pictures encoded with libjpeg.
#include <gmime/gmime.h>
#include <jpeglib.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>

#include "platform/outside/Composers.h"
#include "platform/outside/MailEngine.h"
#include "platform/outside/Settings.h"
#include "platform/ui/Image.h"

namespace outside {

namespace {

// GMime must be initialised before its other functions are used. Both writeMessage and
// isSingleMailbox call this first, and call_once makes it happen once even when they start on
// different threads.
void initMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

}  // namespace

// Reads the picture's cairo pixels row by row, flattens each row onto white as packed RGB and
// feeds it to libjpeg, which compresses into a memory buffer. `quality` runs from 0 to 1, and
// values outside that are clamped.
foundation::Result<foundation::Data> writeJpeg(const ui::Image& image, double quality) {
    cairo_surface_t* surface = image.surface();
    if (!surface || image.pixelWidth() <= 0 || image.pixelHeight() <= 0)
        return foundation::Error{"the picture has no pixels to encode"};
    // Cairo may still have drawing pending; flushing is required before the pixels are read
    // directly.
    cairo_surface_flush(surface);
    const int width = image.pixelWidth(), height = image.pixelHeight();
    // Rows are stepped by the stride that cairo reports, since a row may be padded beyond its
    // pixels.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // Starting from null lets libjpeg allocate the buffer and enlarge it as needed; it belongs to
    // this function and is released with free below.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // 0.8 gives 80 and 1.5 is clamped to 100. This has to follow jpeg_set_defaults, which would
    // otherwise overwrite the quality tables.
    jpeg_set_quality(&cinfo, std::clamp(int(quality * 100 + 0.5), 0, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what moves this loop on.
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* src = reinterpret_cast<const std::uint32_t*>(pixels + size_t(cinfo.next_scanline) * stride);
        for (int x = 0; x < width; ++x) {
            // Premultiplied ARGB over white: JPEG has no transparency.
            std::uint32_t p = src[x];
            unsigned a = p >> 24;
            unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // A premultiplied channel is no larger than its alpha, so the sum stays within 255.
            // With alpha 128 and red 64 the result is 64 + 127 = 191; a fully transparent pixel
            // becomes 255, plain white.
            row[x * 3 + 0] = static_cast<unsigned char>(r + (255 - a));
            row[x * 3 + 1] = static_cast<unsigned char>(g + (255 - a));
            row[x * 3 + 2] = static_cast<unsigned char>(b + (255 - a));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing writes out the last data and sets the final buffer and size, so both are read only
    // after this.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    foundation::Data data(buffer, buffer + size);
    free(buffer);
    return data;
}

namespace {

// A subject is one line: line breaks and other controls become spaces.
std::string oneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        // These two values are GLib's marks for an invalid and an incomplete sequence. One byte is
        // replaced and skipped, so decoding picks up again at the next valid character.
        if (c == gunichar(-1) || c == gunichar(-2)) {
            out += '?';
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        // The Unicode line and paragraph separators are not control characters to GLib, so they
        // are named separately. A CR LF pair becomes two spaces.
        if (g_unichar_iscntrl(c) || c == 0x2028 || c == 0x2029) out += ' ';
        else out.append(p, next);
        p = next;
    }
    return out;
}

// Sets the subject the ordinary way first, which also creates the header, and then replaces its
// raw value if the text contains "=?".
void setSubject(GMimeMessage* message, const std::string& typed) {
    const std::string subject = oneLine(typed);
    g_mime_message_set_subject(message, subject.c_str(), "utf-8");
    // Typed text that looks like an encoded word would be decoded by readers, perhaps into line
    // breaks; encoded as a whole, it reads back as typed.
    if (subject.find("=?") == std::string::npos) return;
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(message)), "Subject");
    if (!header) return;
    std::string raw;
    size_t at = 0;
    while (at < subject.size()) {
        // 45 bytes make a 60-character base64 text: each word fits a folded line.
        size_t n = std::min<size_t>(45, subject.size() - at);
        while (n > 1 && at + n < subject.size() && (static_cast<unsigned char>(subject[at + n]) & 0xC0) == 0x80) --n;
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(subject.data() + at), n);
        // Each further word goes on a new line that starts with a space, which marks a folded
        // header. A full word is 10 + 60 + 2 = 72 characters, within the 75 that encoded words
        // allow.
        raw += (raw.empty() ? " " : "\n ") + std::string("=?utf-8?b?") + b64 + "?=";
        g_free(b64);
        at += n;
    }
    g_mime_header_set_raw_value(header, (raw + "\n").c_str());
}

}  // namespace

// Builds the GMime message in memory and returns it as text: sender, recipients, subject, date and
// id first, then the body, alone or with attachments. This function holds the reference to
// `message`, so each early return has to release it.
foundation::Result<std::string> writeMessage(const MailMessage& m) {
    initMime();
    GMimeMessage* message = g_mime_message_new(TRUE);
    std::string from = m.from.empty() ? Settings::shared().stringForKey(settings::kMailSender, "Tonesmith <tonesmith@localhost>") : m.from;
    if (InternetAddressList* list = internet_address_list_parse(nullptr, from.c_str())) {
        internet_address_list_append(g_mime_message_get_from(message), list);
        g_object_unref(list);
    }
    // A message without a recipient, or with one the parser reads otherwise than as one mailbox,
    // would leave with a missing or different To: header.
    if (m.to.empty()) {
        g_object_unref(message);
        return foundation::Error{"the message has no recipient"};
    }
    for (auto& to : m.to) {
        InternetAddressList* list = isValidMailAddress(to) ? internet_address_list_parse(nullptr, to.c_str()) : nullptr;
        if (!list) {
            g_object_unref(message);
            return foundation::Error{"not a mail address: " + to};
        }
        // The message's own list takes references to the parsed addresses, so the temporary list
        // can be released straight after.
        internet_address_list_append(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO), list);
        g_object_unref(list);
    }
    setSubject(message, m.subject);
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(message, now);
    g_date_time_unref(now);
    gchar* id = g_mime_utils_generate_message_id("tonesmith.localhost");
    g_mime_message_set_message_id(message, id);
    g_free(id);

    GMimeTextPart* body = g_mime_text_part_new_with_subtype(m.bodyIsHTML ? "html" : "plain");
    g_mime_text_part_set_text(body, m.body.c_str());
    // Quoted-printable or base64 as the text needs, so long lines and non-ASCII text survive.
    g_mime_object_encode(GMIME_OBJECT(body), GMIME_ENCODING_CONSTRAINT_7BIT);

    if (m.attachments.empty()) {
        g_mime_message_set_mime_part(message, GMIME_OBJECT(body));
    } else {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        // The body goes in before the attachments, since readers show the parts in order.
        g_mime_multipart_add(mixed, GMIME_OBJECT(body));
        for (auto& a : m.attachments) {
            auto slash = a.mimeType.find('/');
            // "image/jpeg" splits into "image" and "jpeg"; a type without a slash is sent as
            // application/octet-stream.
            std::string type = slash == std::string::npos ? "application" : a.mimeType.substr(0, slash);
            std::string subtype = slash == std::string::npos ? "octet-stream" : a.mimeType.substr(slash + 1);
            GMimePart* part = g_mime_part_new_with_type(type.c_str(), subtype.c_str());
            g_mime_part_set_filename(part, a.fileName.c_str());
            GMimeStream* stream = g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(a.data.data()), a.data.size());
            // The default encoding says that the stream holds raw bytes; the base64 set on the
            // part is applied when the message is written out.
            GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
            g_mime_part_set_content(part, content);
            g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
            g_mime_multipart_add(mixed, GMIME_OBJECT(part));
            // The multipart and the part keep their own references, so releasing these here leaves
            // the attachment alive until the message goes.
            g_object_unref(content);
            g_object_unref(stream);
            g_object_unref(part);
        }
        g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
        g_object_unref(mixed);
    }
    // Releases this function's own reference in both cases; by now the message or the multipart
    // holds another.
    g_object_unref(body);

    GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
    // Mail travels with CR LF line ends, whatever the platform's own are.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    char* text = g_mime_object_to_string(GMIME_OBJECT(message), options);
    g_mime_format_options_free(options);
    std::string out = text ? text : "";
    g_free(text);
    g_object_unref(message);
    if (out.empty()) return foundation::Error{"the message could not be written"};
    return out;
}

// Lets GMime parse the text and accepts exactly one entry that is a mailbox; a group or a
// comma-separated list is refused.
bool isSingleMailbox(const std::string& recipient) {
    initMime();
    InternetAddressList* list = internet_address_list_parse(nullptr, recipient.c_str());
    if (!list) return false;
    bool valid = false;
    if (internet_address_list_length(list) == 1) {
        InternetAddress* a = internet_address_list_get_address(list, 0);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            // GMime takes a bare word for a local mailbox; mail from here needs a domain to go to.
            std::string addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
            auto at = addr.rfind('@');
            // Text is needed on both sides of the last '@': "a@b" passes, while "a@" and "@b" do
            // not.
            valid = at != std::string::npos && at > 0 && at + 1 < addr.size();
        }
    }
    g_object_unref(list);
    return valid;
}

namespace {

// Passes the engine interface on to the free functions above; it keeps no state, so one instance
// can serve all callers.
class GMimeEngine final : public MailEngine {
public:
    foundation::Result<foundation::Data> jpegRepresentation(const ui::Image& image, double quality) override {
        return writeJpeg(image, quality);
    }
    foundation::Result<std::string> renderMailMessage(const MailMessage& message) override { return writeMessage(message); }
    bool isValidMailAddress(const std::string& recipient) override { return isSingleMailbox(recipient); }
};

}  // namespace

}  // namespace outside

// The unmangled, exported name lets the module be found by symbol lookup. The engine is static and
// stays owned by the module, so callers must not delete it.
extern "C" __attribute__((visibility("default"))) void* tonesmith_module_mail() {
    static outside::GMimeEngine engine;
    // Converting to MailEngine* before void* matters: the receiver has to cast back to exactly
    // that type for the pointer to be valid.
    return static_cast<outside::MailEngine*>(&engine);
}
