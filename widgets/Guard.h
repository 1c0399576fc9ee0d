#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <type_traits>

namespace prodmaster::widgets {

// Runs an event handler so that no exception crosses Qt's event loop: the silent Abort is
// swallowed, any other error, whatever its type, is shown in the error box (and logged with
// its details, see Logging.h). Returns true when the handler finished without an exception.
bool runGuarded(const std::function<void()> &handler);

// A notice that belongs after the action now running (the connection came back in the middle
// of it): shown once, when the outermost guarded handler returns, never in the middle of its
// work; at once (through the event loop) when no handler is running.
void noticeAfterAction(const QString &text);

namespace guardDetail {

template <typename... T>
struct List
{
};

// The first K types of a list.
template <std::size_t K, typename In, typename Out = List<>>
struct Take;
template <typename In, typename... O>
struct Take<0, In, List<O...>>
{
    using type = List<O...>;
};
template <std::size_t K, typename H, typename... T, typename... O>
    requires(K > 0)
struct Take<K, List<H, T...>, List<O...>> : Take<K - 1, List<T...>, List<O..., H>>
{
};

// Whether the handler (a callable, or a member function of the receiver) takes these arguments.
template <typename Receiver, typename Handler, typename Args>
struct Takes;
template <typename Receiver, typename Handler, typename... A>
struct Takes<Receiver, Handler, List<A...>>
{
    static constexpr bool value = std::is_member_function_pointer_v<Handler>
        ? std::is_invocable_v<Handler, Receiver *, A...>
        : std::is_invocable_v<Handler &, A...>;
};

// As Qt does for a slot: the handler gets as many of the signal's arguments as it takes,
// from the first on.
template <typename Receiver, typename Handler, std::size_t K, typename... A>
constexpr std::size_t argumentsTaken()
{
    if constexpr (Takes<Receiver, Handler, typename Take<K, List<A...>>::type>::value)
        return K;
    else if constexpr (K == 0)
        static_assert(K != 0, "connectGuarded: the handler takes arguments the signal does not give");
    else
        return argumentsTaken<Receiver, Handler, K - 1, A...>();
}

// The arguments a signal gives.
template <typename Object, typename... A>
List<A...> signalArguments(void (Object::*)(A...));
template <typename Object, typename... A>
List<A...> signalArguments(void (Object::*)(A...) const);

template <typename Receiver, typename Handler, typename... A>
auto guardedSlot(Receiver *receiver, Handler handler, List<A...>)
{
    return [receiver, handler = std::move(handler)](A... args) mutable {
        runGuarded([&] {
            if constexpr (std::is_member_function_pointer_v<Handler>)
                std::invoke(handler, receiver, args...);
            else
                std::invoke(handler, args...);
        });
    };
}

} // namespace guardDetail

// Connects a signal to an event handler that runs guarded (runGuarded above): whatever the
// handler throws is shown or swallowed and never leaves Qt's event loop. The handler is a
// member function of the receiver or any callable; it gets as many of the signal's arguments
// as it takes. The connection ends with the receiver, as connect's does.
//
//     connectGuarded(SpeedButton1, &QPushButton::clicked, this, &TFormBomDefine::SpeedButton1Click);
//     connectGuarded(DBGrid3, &DBGrid::titleClicked, this, [this](int column) { DBGrid3TitleClick(column); });
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection connectGuarded(const Sender *sender, Signal signal, Receiver *receiver, Handler handler,
                                       Qt::ConnectionType type = Qt::AutoConnection)
{
    using SignalArguments = decltype(guardDetail::signalArguments(signal));
    return [&]<typename... A>(guardDetail::List<A...>) {
        constexpr std::size_t taken = guardDetail::argumentsTaken<Receiver, Handler, sizeof...(A), A...>();
        using Arguments = typename guardDetail::Take<taken, guardDetail::List<A...>>::type;
        return QObject::connect(sender, signal, receiver,
                                guardDetail::guardedSlot(receiver, std::move(handler), Arguments{}), type);
    }(SignalArguments{});
}

} // namespace prodmaster::widgets
