#include "platform/device/device.h"

#include "platform/core/events.h"
#include "platform/core/log.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>

namespace tc {
namespace {

struct DeviceState {
    std::unique_ptr<DeviceServices> services = std::make_unique<HeadlessDevice>();
    bool quitRequested = false;
    std::optional<bool> developmentBuild;  // empty: not read from the environment yet
};

DeviceState& State() {
    static DeviceState s;
    return s;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// "scheme:rest" with a well-formed scheme, something after the colon, and no byte that a
// link opener could take as a separator or a control (space, tab, newline, DEL, ...).
// Bytes above 0x7F pass: links may carry UTF-8 text.
bool IsAbsoluteUrl(std::string_view url) {
    for (char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) return false;
    }
    if (url.empty() || !IsAsciiLetter(url[0])) return false;
    size_t i = 1;
    while (i < url.size() && (IsAsciiLetter(url[i]) || IsAsciiDigit(url[i]) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    return i < url.size() && url[i] == ':' && i + 1 < url.size();
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// The schemes a link of the game may use: web pages and a mail to the maker. Anything
// else (file:, javascript:, data:, smb:, ssh:, a terminal's or an installer's scheme)
// could make the desktop's link opener run or fetch something the player never chose.
bool HasOpenableScheme(std::string_view url) {
    const std::string_view scheme = url.substr(0, url.find(':'));
    for (std::string_view allowed : {"http", "https", "mailto"})
        if (EqualsIgnoringCase(scheme, allowed)) return true;
    return false;
}

bool DevelopmentBuildFromEnvironment() {
    const char* raw = std::getenv("TOYCUBE_DEVELOPMENT_BUILD");
    if (!raw) return false;
    const std::string_view value(raw);
    if (value == "1" || EqualsIgnoringCase(value, "true")) return true;
    if (value.empty() || value == "0" || EqualsIgnoringCase(value, "false")) return false;
    Log::Warning("TOYCUBE_DEVELOPMENT_BUILD has the value {:?}, which is neither 1/true nor 0/false; "
                 "this is not a development build.", value);
    return false;
}

}  // namespace

// ---- HeadlessDevice ---------------------------------------------------------------------

void HeadlessDevice::Vibrate(int milliseconds) {
    if (Events::Wanted("vibrate")) Events::Record("vibrate", {{"ms", milliseconds}});
}

void HeadlessDevice::Share(const ShareRequest& request) {
    if (Events::Wanted("share")) Events::Record("share", {{"chooser_title", request.chooserTitle},
                             {"mime_type", request.mimeType},
                             {"subject", request.subject},
                             {"text", request.text}});
}

void HeadlessDevice::OpenURL(const std::string& url) {
    if (Events::Wanted("open_url")) Events::Record("open_url", {{"url", url}});
}

void HeadlessDevice::Quit() { if (Events::Wanted("quit")) Events::Record("quit"); }

// ---- Device -------------------------------------------------------------------------------

DeviceServices& Device::Get() { return *State().services; }

std::unique_ptr<DeviceServices> Device::Install(std::unique_ptr<DeviceServices> services) {
    if (!services) services = std::make_unique<HeadlessDevice>();
    State().services.swap(services);
    return services;
}

void Device::Vibrate(int milliseconds) {
    if (milliseconds < 0) {
        Log::Error("Vibration of {} ms refused: the duration cannot be negative.", milliseconds);
        return;
    }
    Get().Vibrate(milliseconds);
}

void Device::Share(const ShareRequest& request) { Get().Share(request); }

void Device::OpenURL(std::string_view url) {
    if (!IsAbsoluteUrl(url)) {
        Log::Error("Link {:?} not opened: it is not an absolute URL such as https://example.org/.", url);
        return;
    }
    if (!HasOpenableScheme(url)) {
        Log::Error("Link {:?} not opened: only http, https and mailto links are opened.", url);
        return;
    }
    Get().OpenURL(std::string(url));
}

void Device::Quit() {
    State().quitRequested = true;
    Get().Quit();
}

bool Device::QuitRequested() { return State().quitRequested; }
void Device::ClearQuitRequest() { State().quitRequested = false; }

bool Device::IsDevelopmentBuild() {
    auto& flag = State().developmentBuild;
    if (!flag) flag = DevelopmentBuildFromEnvironment();
    return *flag;
}

void Device::SetDevelopmentBuild(bool on) { State().developmentBuild = on; }

void Device::Reset() {
    auto& s = State();
    s.services = std::make_unique<HeadlessDevice>();
    s.quitRequested = false;
    s.developmentBuild.reset();
}

}  // namespace tc
