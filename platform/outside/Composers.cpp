#include "platform/outside/Composers.h"

#include <gmime/gmime.h>
#include <jpeglib.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/outside/Settings.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace outside {

namespace fs = std::filesystem;

namespace {

bool settingIsTrue(const char* key, bool fallback) {
    std::string v = Settings::shared().stringForKey(key, fallback ? "true" : "false");
    return v == "true" || v == "1" || v == "yes" || v == "YES";
}

// Writes to a temporary name beside the target, then renames: a reader never sees half a message.
foundation::Result<fs::path> writeToOutbox(const std::string& name, const std::string& contents) {
    fs::path folder = outboxFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return foundation::Error{"cannot create the outbox " + folder.string() + ": " + ec.message()};
    auto dot = name.rfind('.');
    std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot);
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char stamp[32];
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    fs::path target;
    for (int n = 1;; ++n) {
        target = folder / (stem + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ext);
        if (!fs::exists(target, ec)) break;
    }
    fs::path temp = target;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !(out << contents) || !out.flush())
            return foundation::Error{"cannot write " + temp.string()};
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return foundation::Error{"cannot move the message into the outbox: " + ec.message()};
    }
    return target;
}

void initMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

}  // namespace

fs::path outboxFolder() { return foundation::Container::library() / "Outbox"; }

bool systemOffersClass(const std::string& name) {
    if (name == "TWRequest") return settingIsTrue(settings::kTweetService, true);
    return false;
}

foundation::Result<foundation::Data> jpegRepresentation(const ui::Image& image, double quality) {
    cairo_surface_t* surface = image.surface();
    if (!surface || image.pixelWidth() <= 0 || image.pixelHeight() <= 0)
        return foundation::Error{"the picture has no pixels to encode"};
    cairo_surface_flush(surface);
    const int width = image.pixelWidth(), height = image.pixelHeight();
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(int(quality * 100 + 0.5), 0, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* src = reinterpret_cast<const std::uint32_t*>(pixels + size_t(cinfo.next_scanline) * stride);
        for (int x = 0; x < width; ++x) {
            // Premultiplied ARGB over white: JPEG has no transparency.
            std::uint32_t p = src[x];
            unsigned a = p >> 24;
            unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            row[x * 3 + 0] = static_cast<unsigned char>(r + (255 - a));
            row[x * 3 + 1] = static_cast<unsigned char>(g + (255 - a));
            row[x * 3 + 2] = static_cast<unsigned char>(b + (255 - a));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    foundation::Data data(buffer, buffer + size);
    free(buffer);
    return data;
}

foundation::Result<std::string> renderMailMessage(const MailMessage& m) {
    initMime();
    GMimeMessage* message = g_mime_message_new(TRUE);
    std::string from = m.from.empty() ? Settings::shared().stringForKey(settings::kMailSender, "Tonesmith <tonesmith@localhost>") : m.from;
    if (InternetAddressList* list = internet_address_list_parse(nullptr, from.c_str())) {
        internet_address_list_append(g_mime_message_get_from(message), list);
        g_object_unref(list);
    }
    for (auto& to : m.to) {
        InternetAddressList* list = internet_address_list_parse(nullptr, to.c_str());
        if (!list) {
            g_object_unref(message);
            return foundation::Error{"not a mail address: " + to};
        }
        internet_address_list_append(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO), list);
        g_object_unref(list);
    }
    g_mime_message_set_subject(message, m.subject.c_str(), "utf-8");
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
        g_mime_multipart_add(mixed, GMIME_OBJECT(body));
        for (auto& a : m.attachments) {
            auto slash = a.mimeType.find('/');
            std::string type = slash == std::string::npos ? "application" : a.mimeType.substr(0, slash);
            std::string subtype = slash == std::string::npos ? "octet-stream" : a.mimeType.substr(slash + 1);
            GMimePart* part = g_mime_part_new_with_type(type.c_str(), subtype.c_str());
            g_mime_part_set_filename(part, a.fileName.c_str());
            GMimeStream* stream = g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(a.data.data()), a.data.size());
            GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
            g_mime_part_set_content(part, content);
            g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
            g_mime_multipart_add(mixed, GMIME_OBJECT(part));
            g_object_unref(content);
            g_object_unref(stream);
            g_object_unref(part);
        }
        g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
        g_object_unref(mixed);
    }
    g_object_unref(body);

    GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    char* text = g_mime_object_to_string(GMIME_OBJECT(message), options);
    g_mime_format_options_free(options);
    std::string out = text ? text : "";
    g_free(text);
    g_object_unref(message);
    if (out.empty()) return foundation::Error{"the message could not be written"};
    return out;
}

// --- the compose screen -------------------------------------------------------------------------

class ComposeViewController::Screen : public ui::ViewController {
public:
    std::string className() const override { return "ComposeScreen"; }
    explicit Screen(ComposeViewController* owner) : m_owner(owner) {}

    const foundation::ActionTable& actionTable() const override {
        static const foundation::ActionTable table = [this] {
            foundation::ActionTable t(&ui::ViewController::actionTable());
            t.add("cancel:", &Screen::cancelTapped);
            t.add("send:", &Screen::sendTapped);
            return t;
        }();
        return table;
    }

    void loadView() override {
        auto view = ui::View::create(ui::Screen::mainScreen().applicationFrame());
        view->setBackgroundColor(ui::Color::whiteColor());
        view->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
        setView(view);
    }

    void viewDidLoad() override {
        auto cancel = std::make_shared<ui::BarButtonItem>("Cancel", ui::BarButtonItemStyle::Bordered,
                                                          weakAs<foundation::Object>(), "cancel:");
        auto send = std::make_shared<ui::BarButtonItem>("Send", ui::BarButtonItemStyle::Done,
                                                        weakAs<foundation::Object>(), "send:");
        navigationItem()->setLeftBarButtonItem(cancel);
        navigationItem()->setRightBarButtonItem(send);
        refresh();
    }

    void refresh() {
        if (!isViewLoaded() || !m_owner) return;
        setTitle(m_owner->screenTitle());
        auto v = view();
        for (auto& sub : std::vector<ui::ViewPtr>(v->subviews())) sub->removeFromSuperview();
        double width = v->bounds().width();
        double y = 0;
        for (auto& [label, value] : m_owner->headerRows()) {
            auto name = ui::Label::create({12, y, 80, 44});
            name->setText(label);
            name->setFont(ui::Font::systemFontOfSize(15));
            name->setTextColor(ui::Color::grayColor());
            name->sizeToFit();
            name->setFrame({12, y + (44 - name->frame().height()) / 2, name->frame().width(), name->frame().height()});
            auto field = ui::Label::create({name->frame().maxX() + 6, y, width - name->frame().maxX() - 18, 44});
            field->setText(value);
            field->setFont(ui::Font::systemFontOfSize(15));
            field->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
            auto line = ui::View::create({0, y + 43.5, width, 0.5});
            line->setBackgroundColor(ui::Color(0.78, 0.78, 0.8));
            line->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
            v->addSubview(name);
            v->addSubview(field);
            v->addSubview(line);
            y += 44;
        }
        auto body = ui::Label::create({12, y + 10, width - 24, 0});
        body->setText(m_owner->bodyText());
        body->setFont(ui::Font::systemFontOfSize(16));
        body->setNumberOfLines(0);
        auto size = body->sizeThatFits({width - 24, 10000});
        body->setFrame({12, y + 10, width - 24, size.height});
        body->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        v->addSubview(body);
        y = body->frame().maxY() + 16;
        if (auto image = m_owner->previewImage()) {
            auto preview = ui::ImageView::withImage(image);
            preview->setContentMode(ui::ContentMode::ScaleAspectFit);
            double side = std::min(160.0, width - 24);
            preview->setFrame({(width - side) / 2, y, side, side});
            preview->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
            v->addSubview(preview);
        }
    }

private:
    void cancelTapped(const foundation::ObjectPtr&) {
        if (m_owner) m_owner->cancel();
    }
    void sendTapped(const foundation::ObjectPtr&) {
        if (m_owner) m_owner->send();
    }
    // The composer owns this screen through its stack.
    ComposeViewController* m_owner;
};

ComposeViewController::ComposeViewController() { setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet); }

void ComposeViewController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    if (!m_screen) {
        m_screen = std::make_shared<Screen>(this);
        pushViewController(m_screen, false);
    }
}

void ComposeViewController::refresh() {
    if (m_screen) m_screen->refresh();
}

void ComposeViewController::cancel() {
    if (m_done) return;
    m_done = true;
    finished(false, {});
}

void ComposeViewController::send() {
    if (m_done) return;
    auto text = composedText();
    if (!text) {
        foundation::LogString("composer: " + text.message());
        m_done = true;
        return finished(false, text.message());
    }
    auto written = writeToOutbox(outboxName(), *text);
    m_done = true;
    if (!written) {
        foundation::LogString("composer: " + written.message());
        return finished(false, written.message());
    }
    m_sentFile = *written;
    finished(true, {});
}

// --- mail ---------------------------------------------------------------------------------------

bool MailComposeViewController::canSendMail() { return settingIsTrue(settings::kCanSendMail, true); }

void MailComposeViewController::setToRecipients(std::vector<std::string> to) {
    m_message.to = std::move(to);
    refresh();
}

void MailComposeViewController::setSubject(const std::string& subject) {
    m_message.subject = subject;
    refresh();
}

void MailComposeViewController::setMessageBody(const std::string& body, bool isHTML) {
    m_message.body = body;
    m_message.bodyIsHTML = isHTML;
    refresh();
}

void MailComposeViewController::addAttachmentData(foundation::Data data, const std::string& mimeType,
                                                  const std::string& fileName) {
    if (mimeType.rfind("image/", 0) == 0 && !m_preview) {
        // Shown on the compose screen; only PNG previews decode here, other pictures show no preview.
        m_preview = ui::Image::imageWithData(data);
    }
    m_message.attachments.push_back({std::move(data), mimeType, fileName});
    refresh();
}

foundation::Result<std::string> MailComposeViewController::composedText() const { return renderMailMessage(m_message); }

void MailComposeViewController::finished(bool sent, const std::string& error) {
    auto result = sent ? MailComposeResult::Sent : error.empty() ? MailComposeResult::Cancelled : MailComposeResult::Failed;
    if (auto d = mailComposeDelegate()) d->mailComposeControllerDidFinish(*this, result, error);
}

std::vector<std::pair<std::string, std::string>> MailComposeViewController::headerRows() const {
    std::string to;
    for (auto& r : m_message.to) to += (to.empty() ? "" : ", ") + r;
    std::string attachments;
    for (auto& a : m_message.attachments) attachments += (attachments.empty() ? "" : ", ") + a.fileName;
    std::vector<std::pair<std::string, std::string>> rows{{"To:", to}, {"Subject:", m_message.subject}};
    if (!attachments.empty()) rows.push_back({"Attached:", attachments});
    return rows;
}

std::string MailComposeViewController::screenTitle() const {
    return m_message.subject.empty() ? "New Message" : m_message.subject;
}

// --- text message -------------------------------------------------------------------------------

bool MessageComposeViewController::canSendText() { return settingIsTrue(settings::kCanSendText, true); }

void MessageComposeViewController::setRecipients(std::vector<std::string> recipients) {
    m_recipients = std::move(recipients);
    refresh();
}

void MessageComposeViewController::setBody(const std::string& body) {
    m_body = body;
    refresh();
}

foundation::Result<std::string> MessageComposeViewController::composedText() const {
    std::string to;
    for (auto& r : m_recipients) to += (to.empty() ? "" : ", ") + r;
    return "To: " + to + "\n\n" + m_body + "\n";
}

void MessageComposeViewController::finished(bool sent, const std::string& error) {
    auto result = sent ? MessageComposeResult::Sent : error.empty() ? MessageComposeResult::Cancelled : MessageComposeResult::Failed;
    if (auto d = messageComposeDelegate()) d->messageComposeViewControllerDidFinish(*this, result);
}

std::vector<std::pair<std::string, std::string>> MessageComposeViewController::headerRows() const {
    std::string to;
    for (auto& r : m_recipients) to += (to.empty() ? "" : ", ") + r;
    return {{"To:", to}};
}

// --- tweet --------------------------------------------------------------------------------------

bool TweetComposeViewController::setInitialText(const std::string& text) {
    if (g_utf8_strlen(text.c_str(), -1) > long(kMaxLength)) return false;
    m_text = text;
    refresh();
    return true;
}

foundation::Result<std::string> TweetComposeViewController::composedText() const { return m_text + "\n"; }

void TweetComposeViewController::finished(bool sent, const std::string&) {
    // Copied: the handler may release this composer.
    auto handler = m_completion;
    if (handler) handler(sent ? TweetComposeResult::Done : TweetComposeResult::Cancelled);
}

}  // namespace outside
