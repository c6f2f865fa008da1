#pragma once

#include "platform/classes.h"

#include <exception>
#include <utility>

// The application's default handler of an exception that escaped one of a
// form's handlers: its message in a box, and the program goes on.
void HandleException(std::exception_ptr error) noexcept;

// Calls one of a form's handlers. An exception escaping it stops here, at
// the edge between our code and Qt's signal and event code, which it must
// not unwind; the box is shown once the handler's frames are gone.
template <class Call>
void CallHandler(Call &&call) noexcept
{
    std::exception_ptr error;
    try {
        std::forward<Call>(call)();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        HandleException(std::move(error));
}

// Calls `handler` of `receiver` whenever `sender` emits `signal`, with the
// signal's arguments.
template <class Sender, class Signal, class Receiver, class... Args>
QMetaObject::Connection ConnectHandler(Sender *sender, Signal signal, Receiver *receiver,
                                       void (Receiver::*handler)(Args...))
{
    return QObject::connect(sender, signal, receiver, [receiver, handler](Args... args) {
        CallHandler([&] { (receiver->*handler)(std::forward<Args>(args)...); });
    });
}
