#pragma once

#include "audio/capture/pulse/pulse_connection.h"
#include "base/result.h"

#include <pulse/channelmap.h>
#include <pulse/introspect.h>
#include <pulse/sample.h>
#include <pulse/subscribe.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace kelvra::pulse {

struct ServerInfo {
    QString serverName;
    QString serverVersion;
    QString defaultSinkName;   // empty when the server has no default output
    QString defaultSourceName; // empty when it has no default input
};

struct SourceInfo {
    std::uint32_t index = PA_INVALID_INDEX;
    QString name;
    QString description;
    pa_sample_spec spec{};
    pa_channel_map channelMap{};
    bool isMonitor = false;
};

struct SinkInfo {
    std::uint32_t index = PA_INVALID_INDEX;
    QString name;
    QString description;
    std::uint32_t monitorSourceIndex = PA_INVALID_INDEX;
    QString monitorSourceName;
};

// A playback stream of some application, with the properties its client set.
struct SinkInputInfo {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
    QString applicationName;
    QString processBinary;
    std::optional<qint64> processId;
    QString mediaName;
};

// A recording stream of some application, with the properties its client set.
struct SourceOutputInfo {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t source = PA_INVALID_INDEX;
    QString applicationName;
    QString processBinary;
    std::optional<qint64> processId;
};

// Queries and commands sent on a Connection. Each handler runs once on the loop's thread with the
// answer or the error, unless cancelAll() (or destruction) drops it first. All calls are made on the
// loop's thread or with its lock held.
class Requests {
public:
    explicit Requests(Connection& connection) : m_connection(connection) {}
    ~Requests();
    Requests(const Requests&) = delete;
    Requests& operator=(const Requests&) = delete;

    void serverInfo(std::function<void(Result<ServerInfo>)> done);
    void sources(std::function<void(Result<std::vector<SourceInfo>>)> done);
    void sinks(std::function<void(Result<std::vector<SinkInfo>>)> done);
    void sink(std::uint32_t index, std::function<void(Result<SinkInfo>)> done);
    void sink(const QString& name, std::function<void(Result<SinkInfo>)> done);
    void sinkInputs(std::function<void(Result<std::vector<SinkInputInfo>>)> done);
    void sourceOutputs(std::function<void(Result<std::vector<SourceOutputInfo>>)> done);
    // None when no such playback stream exists (any more).
    void sinkInput(std::uint32_t index, std::function<void(Result<std::optional<SinkInputInfo>>)> done);
    void subscribe(pa_subscription_mask_t mask, std::function<void(Status<>)> done);
    void moveSourceOutput(std::uint32_t sourceOutput, const QString& sourceName, std::function<void(Status<>)> done);

    // Server events after subscribe(); set once, cleared with the connection.
    void setEventHandler(std::function<void(pa_subscription_event_type_t, std::uint32_t)> handler);

    void cancelAll();

private:
    struct Pending {
        virtual ~Pending() = default;
        Requests* owner = nullptr;
        pa_operation* operation = nullptr;
    };
    template <typename Value>
    struct ListPending;
    template <typename Value>
    struct OnePending;
    struct StatusPending;
    struct ServerPending;

    template <typename P>
    void send(std::unique_ptr<P> pending, pa_operation* operation);
    template <typename P>
    std::unique_ptr<P> take(P* pending);

    template <typename Value, typename Item>
    static void listCallback(pa_context* context, const Item* item, int eol, void* userdata);
    template <typename Value, typename Item>
    static void oneCallback(pa_context* context, const Item* item, int eol, void* userdata);
    static void statusCallback(pa_context* context, int success, void* userdata);
    static void serverCallback(pa_context* context, const pa_server_info* info, void* userdata);
    static void eventArrived(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata);

    Connection& m_connection;
    std::list<std::unique_ptr<Pending>> m_pending;
    std::function<void(pa_subscription_event_type_t, std::uint32_t)> m_eventHandler;
};

} // namespace kelvra::pulse
