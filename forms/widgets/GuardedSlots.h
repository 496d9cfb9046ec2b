#pragma once
// The one guard of the program's handlers. Every menu item, button, timer
// and window slot is connected through ConnectGuarded: an exception a
// handler lets out (a setting typed as no number, a file that cannot be
// read) becomes the error box with its message, and the event loop goes on.
// The guard also knows whether a handler is running, so the main window can
// hold a close asked for meanwhile and carry it out once the outermost
// handler has returned.
#include <QObject>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// Shows the handler's error in the error box (and logs it).
void ReportSlotError(const std::exception& error);
// Runs `handler`; an exception it lets out goes to ReportSlotError.
void RunGuarded(const std::function<void()>& handler);

// True while a guarded handler runs on the UI thread (its nested event
// loops included).
bool GuardedHandlerRunning();
// Called each time the outermost guarded handler has returned; one hook for
// the program (empty: none).
void SetAfterOutermostHandler(std::function<void()> hook);

// QObject::connect with the handler run inside RunGuarded. A handler takes
// the signal's arguments or none.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection ConnectGuarded(const Sender* sender, Signal signal, const QObject* context, Handler handler) {
  return QObject::connect(sender, signal, context, [handler = std::move(handler)](auto&&... args) -> void {
    RunGuarded([&] {
      if constexpr (std::is_invocable_v<const Handler&, decltype(args)...>) std::invoke(handler, args...);
      else std::invoke(handler);
    });
  });
}

// The same for a member function of `receiver`.
template <class Sender, class Signal, class Receiver, class Result, class... Params>
QMetaObject::Connection ConnectGuarded(const Sender* sender, Signal signal, Receiver* receiver,
                                       Result (Receiver::*slot)(Params...)) {
  return QObject::connect(sender, signal, receiver, [receiver, slot](auto&&... args) -> void {
    RunGuarded([&] {
      if constexpr (sizeof...(Params) == 0) (receiver->*slot)();
      else (receiver->*slot)(args...);
    });
  });
}
