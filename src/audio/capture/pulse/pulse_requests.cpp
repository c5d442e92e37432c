/*
 * Turns libpulse's asynchronous queries and commands into calls that take one completion handler.
 * Each request puts its handler in a Pending record, passes the record's address to libpulse as
 * userdata and gives record and operation to send(), which keeps them in m_pending. When the
 * answer is complete, a static callback has take() remove the record and runs the handler from it.
 * Subscription events go separately, through eventArrived to m_eventHandler. The loop's lock has
 * to be held from issuing a request until send() returns, so that no answer comes before its
 * record is listed.
 */
#include "audio/capture/pulse/pulse_requests.h"

#include <pulse/error.h>
#include <pulse/proplist.h>

#include <algorithm>

namespace kelvra::pulse {
namespace {

// Copies the text, because strings in libpulse's info structures last only for the callback. Null
// becomes an empty string.
QString text(const char* value)
{
    return value == nullptr ? QString() : QString::fromUtf8(value);
}

QString property(const pa_proplist* properties, const char* key)
{
    return properties == nullptr ? QString() : text(pa_proplist_gets(properties, key));
}

// Reads the context's last error, so it has to be called before another operation on that context
// replaces it. Without a context there is no error to read, and PA_ERR_BADSTATE is used.
AudioServerError requestError(pa_context* context)
{
    const int code = context == nullptr ? PA_ERR_BADSTATE : pa_context_errno(context);
    return AudioServerError(AudioServerError::Kind::requestFailed, QString::fromUtf8(pa_strerror(code)));
}

SourceInfo convert(const pa_source_info& info)
{
    SourceInfo source;
    source.index = info.index;
    source.name = text(info.name);
    source.description = text(info.description);
    source.spec = info.sample_spec;
    source.channelMap = info.channel_map;
    // monitor_of_sink holds the index of the monitored sink, or PA_INVALID_INDEX for a source that
    // monitors none.
    source.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
    return source;
}

SinkInfo convert(const pa_sink_info& info)
{
    SinkInfo sink;
    sink.index = info.index;
    sink.name = text(info.name);
    sink.description = text(info.description);
    sink.monitorSourceIndex = info.monitor_source;
    sink.monitorSourceName = text(info.monitor_source_name);
    return sink;
}

SinkInputInfo convert(const pa_sink_input_info& info)
{
    SinkInputInfo input;
    input.index = info.index;
    input.sink = info.sink;
    input.applicationName = property(info.proplist, PA_PROP_APPLICATION_NAME);
    input.processBinary = property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    input.mediaName = property(info.proplist, PA_PROP_MEDIA_NAME);
    bool ok = false;
    // The process ID arrives as text: "4321" gives 4321, while a missing or non-numeric property
    // fails to parse and leaves processId unset rather than 0.
    const qint64 pid = property(info.proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong(&ok);
    if (ok) {
        input.processId = pid;
    }
    return input;
}

SourceOutputInfo convert(const pa_source_output_info& info)
{
    SourceOutputInfo output;
    output.index = info.index;
    output.source = info.source;
    output.applicationName = property(info.proplist, PA_PROP_APPLICATION_NAME);
    output.processBinary = property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    bool ok = false;
    const qint64 pid = property(info.proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong(&ok);
    if (ok) {
        output.processId = pid;
    }
    return output;
}

} // namespace

// Gathers the items of a list answer, which come one per callback, until the end marker hands them
// all to done.
template <typename Value>
struct Requests::ListPending : Requests::Pending {
    std::vector<Value> values;
    std::function<void(Result<std::vector<Value>>)> done;
};

template <typename Value>
struct Requests::OnePending : Requests::Pending {
    std::optional<Value> value;
    std::function<void(Result<std::optional<Value>>)> done;
};

struct Requests::StatusPending : Requests::Pending {
    std::function<void(Status<>)> done;
};

struct Requests::ServerPending : Requests::Pending {
    std::function<void(Result<ServerInfo>)> done;
};

Requests::~Requests()
{
    cancelAll();
    // The subscribe callback carries this object's address and the context may outlive the object,
    // so it is removed here.
    if (pa_context* context = m_connection.context()) {
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
    }
}

void Requests::cancelAll()
{
    // Cancelled operations never call back, so their handlers can be dropped here.
    auto pending = std::move(m_pending);
    m_pending.clear();
    // The records stay alive in the local list until every operation is cancelled, since libpulse
    // still holds their addresses.
    for (const auto& p : pending) {
        pa_operation_cancel(p->operation);
        pa_operation_unref(p->operation);
    }
}

// Takes over a request that has been issued. A null operation means it could not be sent: the
// handler then gets the error before send() returns, within the caller's own call, and nothing is
// stored. Otherwise the record goes into the list; only the owning pointer moves, so the address
// libpulse holds stays valid.
template <typename P>
void Requests::send(std::unique_ptr<P> pending, pa_operation* operation)
{
    if (operation == nullptr) {
        auto done = std::move(pending->done);
        done(requestError(m_connection.context()));
        return;
    }
    pending->owner = this;
    pending->operation = operation;
    m_pending.push_back(std::move(pending));
}

// Takes a record out of the list and drops the reference to its operation. The record must still
// be listed, which holds because cancelAll() cancels the operations whose records it removes.
// Detaching it before the handler runs lets the handler send new requests or call cancelAll()
// without the record being freed under it.
template <typename P>
std::unique_ptr<P> Requests::take(P* pending)
{
    const auto it = std::find_if(m_pending.begin(), m_pending.end(), [pending](const auto& p) { return p.get() == pending; });
    std::unique_ptr<P> owned(static_cast<P*>(it->release()));
    m_pending.erase(it);
    pa_operation_unref(owned->operation);
    owned->operation = nullptr;
    return owned;
}

// eol is 0 for an item, positive at the end and negative on failure. Two sources therefore make
// three calls: two that append and one that finishes with both. An empty list finishes at once
// with an empty vector, which counts as success; a failure discards whatever was gathered.
template <typename Value, typename Item>
void Requests::listCallback(pa_context* context, const Item* item, int eol, void* userdata)
{
    auto* pending = static_cast<ListPending<Value>*>(userdata);
    if (eol == 0 && item != nullptr) {
        pending->values.push_back(convert(*item));
        return;
    }
    auto owned = pending->owner->take(pending);
    if (eol < 0) {
        owned->done(requestError(context));
    } else {
        owned->done(std::move(owned->values));
    }
}

template <typename Value, typename Item>
void Requests::oneCallback(pa_context* context, const Item* item, int eol, void* userdata)
{
    auto* pending = static_cast<OnePending<Value>*>(userdata);
    if (eol == 0 && item != nullptr) {
        pending->value = convert(*item);
        return;
    }
    auto owned = pending->owner->take(pending);
    // PA_ERR_NOENTITY means the object does not exist, which is an answer and not a failure: done
    // gets an unset value. sinkInput() passes that on as it is, while requireSink makes it an
    // error for sink().
    if (eol < 0 && pa_context_errno(context) != PA_ERR_NOENTITY) {
        owned->done(requestError(context));
    } else {
        owned->done(std::move(owned->value));
    }
}

void Requests::statusCallback(pa_context* context, int success, void* userdata)
{
    auto* pending = static_cast<StatusPending*>(userdata);
    auto owned = pending->owner->take(pending);
    if (success != 0) {
        owned->done(Ok{});
    } else {
        owned->done(requestError(context));
    }
}

void Requests::serverCallback(pa_context* context, const pa_server_info* info, void* userdata)
{
    auto* pending = static_cast<ServerPending*>(userdata);
    auto owned = pending->owner->take(pending);
    if (info == nullptr) {
        owned->done(requestError(context));
        return;
    }
    // PipeWire's pulse server names its placeholders where it has no default device; they name no
    // device.
    const auto device = [](const char* name, QLatin1String placeholder) {
        // A default source reported as "@DEFAULT_SOURCE@" becomes an empty name; other names pass
        // unchanged.
        QString given = text(name);
        return given == placeholder ? QString() : given;
    };
    owned->done(ServerInfo{text(info->server_name), text(info->server_version),
                           device(info->default_sink_name, QLatin1String("@DEFAULT_SINK@")),
                           device(info->default_source_name, QLatin1String("@DEFAULT_SOURCE@"))});
}

void Requests::serverInfo(std::function<void(Result<ServerInfo>)> done)
{
    auto pending = std::make_unique<ServerPending>();
    pending->done = std::move(done);
    pa_context* context = m_connection.context();
    // The record's address is taken here, before the move into send() empties the pointer. With no
    // context nothing is issued, and the null operation makes send() report the error. The
    // requests below follow the same pattern.
    pa_operation* op = context == nullptr ? nullptr : pa_context_get_server_info(context, &serverCallback, pending.get());
    send(std::move(pending), op);
}

void Requests::sources(std::function<void(Result<std::vector<SourceInfo>>)> done)
{
    auto pending = std::make_unique<ListPending<SourceInfo>>();
    pending->done = std::move(done);
    pa_context* context = m_connection.context();
    pa_operation* op = context == nullptr
        ? nullptr
        : pa_context_get_source_info_list(context, &listCallback<SourceInfo, pa_source_info>, pending.get());
    send(std::move(pending), op);
}

void Requests::sinks(std::function<void(Result<std::vector<SinkInfo>>)> done)
{
    auto pending = std::make_unique<ListPending<SinkInfo>>();
    pending->done = std::move(done);
    pa_context* context = m_connection.context();
    pa_operation* op =
        context == nullptr ? nullptr : pa_context_get_sink_info_list(context, &listCallback<SinkInfo, pa_sink_info>, pending.get());
    send(std::move(pending), op);
}

namespace {

// A sink query answers "none" for a missing sink; callers of sink() want that as an error.
std::function<void(Result<std::optional<SinkInfo>>)> requireSink(std::function<void(Result<SinkInfo>)> done, QString what)
{
    // An error passes through, a missing sink becomes requestFailed with the wanted sink appended,
    // as in "no output device 7" for index 7, and a found sink is unwrapped.
    return [done = std::move(done), what = std::move(what)](Result<std::optional<SinkInfo>> result) {
        if (!result) {
            done(result.error());
        } else if (!result.value()) {
            done(AudioServerError(AudioServerError::Kind::requestFailed, QStringLiteral("no output device ") + what));
        } else {
            done(std::move(*result.value()));
        }
    };
}

} // namespace

void Requests::sink(std::uint32_t index, std::function<void(Result<SinkInfo>)> done)
{
    auto pending = std::make_unique<OnePending<SinkInfo>>();
    pending->done = requireSink(std::move(done), QString::number(index));
    pa_context* context = m_connection.context();
    pa_operation* op = context == nullptr
        ? nullptr
        : pa_context_get_sink_info_by_index(context, index, &oneCallback<SinkInfo, pa_sink_info>, pending.get());
    send(std::move(pending), op);
}

void Requests::sink(const QString& name, std::function<void(Result<SinkInfo>)> done)
{
    auto pending = std::make_unique<OnePending<SinkInfo>>();
    pending->done = requireSink(std::move(done), name);
    pa_context* context = m_connection.context();
    pa_operation* op = context == nullptr
        ? nullptr
        : pa_context_get_sink_info_by_name(context, name.toUtf8().constData(), &oneCallback<SinkInfo, pa_sink_info>,
                                           pending.get());
    send(std::move(pending), op);
}

void Requests::sinkInputs(std::function<void(Result<std::vector<SinkInputInfo>>)> done)
{
    auto pending = std::make_unique<ListPending<SinkInputInfo>>();
    pending->done = std::move(done);
    pa_context* context = m_connection.context();
    pa_operation* op = context == nullptr
        ? nullptr
        : pa_context_get_sink_input_info_list(context, &listCallback<SinkInputInfo, pa_sink_input_info>, pending.get());
    send(std::move(pending), op);
}

void Requests::sourceOutputs(std::function<void(Result<std::vector<SourceOutputInfo>>)> done)
{
    auto pending = std::make_unique<ListPending<SourceOutputInfo>>();
    pending->done = std::move(done);
    pa_context* context = m_connection.context();
    pa_operation* op = context == nullptr
        ? nullptr
        : pa_context_get_source_output_info_list(context, &listCallback<SourceOutputInfo, pa_source_output_info>, pending.get());
    send(std::move(pending), op);
}

void Requests::sinkInput(std::uint32_t index, std::function<void(Result<std::optional<SinkInputInfo>>)> done)
{
    auto pending = std::make_unique<OnePending<SinkInputInfo>>();
    pending->done = std::move(done);
    pa_context* context = m_connection.context();
    pa_operation* op = context == nullptr
        ? nullptr
        : pa_context_get_sink_input_info(context, index, &oneCallback<SinkInputInfo, pa_sink_input_info>, pending.get());
    send(std::move(pending), op);
}

void Requests::subscribe(pa_subscription_mask_t mask, std::function<void(Status<>)> done)
{
    auto pending = std::make_unique<StatusPending>();
    pending->done = std::move(done);
    pa_context* context = m_connection.context();
    // The callback is installed before the subscription is requested, so that no event can arrive
    // with nothing to receive it.
    if (context != nullptr) {
        pa_context_set_subscribe_callback(context, &eventArrived, this);
    }
    pa_operation* op = context == nullptr ? nullptr : pa_context_subscribe(context, mask, &statusCallback, pending.get());
    send(std::move(pending), op);
}

void Requests::moveSourceOutput(std::uint32_t sourceOutput, const QString& sourceName, std::function<void(Status<>)> done)
{
    auto pending = std::make_unique<StatusPending>();
    pending->done = std::move(done);
    pa_context* context = m_connection.context();
    pa_operation* op = context == nullptr ? nullptr
                                          : pa_context_move_source_output_by_name(context, sourceOutput, sourceName.toUtf8().constData(),
                                                                                  &statusCallback, pending.get());
    send(std::move(pending), op);
}

// Can be called before or after subscribe(), as the handler is looked up when an event arrives;
// events that come while it is unset are dropped.
void Requests::setEventHandler(std::function<void(pa_subscription_event_type_t, std::uint32_t)> handler)
{
    m_eventHandler = std::move(handler);
}

void Requests::eventArrived(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata)
{
    auto* self = static_cast<Requests*>(userdata);
    if (self->m_eventHandler) {
        // Called from a copy, so that a handler may replace itself through setEventHandler()
        // without destroying the function that is running.
        const auto handler = self->m_eventHandler;
        handler(type, index);
    }
}

} // namespace kelvra::pulse
