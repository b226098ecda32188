// Device services: vibration, the share sheet, opening a link, quitting, and the
// development-build flag.
//
// Game code talks to the static facade (`tc::Device::Vibrate(40)`). The facade checks the
// request, keeps the state every implementation shares (the quit request, the
// development-build flag) and hands the request to the installed DeviceServices.
// HeadlessDevice, installed by default, does nothing but record each request in
// tc::Events ("vibrate", "share", "open_url", "quit") for tests and the scenario report.
// The windowed game installs its desktop implementation with Device::Install; one that
// wants its requests in the report too derives from HeadlessDevice and calls the base
// method first.
//
// Refused requests (a negative vibration, a link that is not an absolute URL) log an error
// and never reach the implementation, so nothing is recorded for them.
//
// Depends on core/log and core/events. Frame-thread only, like the rest of the game.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tc {

// A plain-text message for the platform's share chooser.
struct ShareRequest {
    std::string chooserTitle;  // heading of the chooser, e.g. "Share Via"
    std::string mimeType;      // e.g. "text/plain"
    std::string subject;
    std::string text;
};

// What a platform provides. Requests arrive already checked by the Device facade.
class DeviceServices {
public:
    virtual ~DeviceServices() = default;
    // 0 ms is a valid request that produces no vibration.
    virtual void Vibrate(int milliseconds) = 0;
    virtual void Share(const ShareRequest& request) = 0;
    virtual void OpenURL(const std::string& url) = 0;
    // The facade has already raised Device::QuitRequested(); this is the platform's cue.
    virtual void Quit() = 0;
};

// Records every request in tc::Events and does nothing else.
class HeadlessDevice : public DeviceServices {
public:
    void Vibrate(int milliseconds) override;              // "vibrate" {"ms"}
    void Share(const ShareRequest& request) override;     // "share" {"chooser_title", "mime_type", "subject", "text"}
    void OpenURL(const std::string& url) override;        // "open_url" {"url"}
    void Quit() override;                                 // "quit" {}
};

class Device {
public:
    // The installed services (a HeadlessDevice until something else is installed).
    static DeviceServices& Get();
    // Installs `services` and returns the previous implementation; null installs a fresh
    // HeadlessDevice.
    static std::unique_ptr<DeviceServices> Install(std::unique_ptr<DeviceServices> services);

    // Refused with an error when negative.
    static void Vibrate(int milliseconds);
    static void Share(const ShareRequest& request);
    // Refused with an error unless `url` is an absolute URL ("scheme:rest", the scheme a
    // letter followed by letters, digits, '+', '-' or '.') with no white space or control
    // characters, whose scheme is http, https or mailto (in any case), so nothing else
    // reaches the platform's link opener.
    static void OpenURL(std::string_view url);

    // Raises the quit request and tells the platform; the frame loop reads the flag and
    // stops at the end of the frame.
    static void Quit();
    static bool QuitRequested();
    static void ClearQuitRequest();

    // The development-build flag. Until set here it comes from the environment variable
    // TOYCUBE_DEVELOPMENT_BUILD: "1" or "true" (any letter case) turns it on; unset, empty,
    // "0" or "false" leave it off; any other value leaves it off with a warning.
    static bool IsDevelopmentBuild();
    static void SetDevelopmentBuild(bool on);

    // Back to the start state: a fresh HeadlessDevice, no quit request, and the
    // development-build flag read again from the environment on its next use.
    static void Reset();
};

}  // namespace tc
