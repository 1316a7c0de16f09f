/*
 * Finds the receiving window by its title and sends it one client message per forwarded key event.
 * The search runs anew on each forward, so a receiver that restarts with a new window id is still
 * reached.
 */
#include "apps/keyblind/KeyForwarder.h"

#include "apps/keyblind/KeyblindMessage.h"

namespace isp::keyblind {

KeyForwarder::KeyForwarder(Display* display, Window root)
    : display_(display),
      root_(root),
      messageType_(XInternAtom(display, kMessageAtomName, False)),
      finder_(display) {}

std::optional<Window> KeyForwarder::forward(long virtualKey) {
    auto target = finder_.find(root_, kTargetTitle);
    if (target) send(*target, virtualKey);
    return target;
}

void KeyForwarder::send(Window target, long virtualKey) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display_;
    event.xclient.window = target;
    event.xclient.message_type = messageType_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = kMessageNumber;
    event.xclient.data.l[1] = virtualKey;
    event.xclient.data.l[2] = 0;
    // An empty event mask sends the event to the client that created the
    // window, whatever it selected.
    XSendEvent(display_, target, False, NoEventMask, &event);
    // XSendEvent only queues the request; without the flush it could wait in Xlib's buffer.
    XFlush(display_);
}

}  // namespace isp::keyblind
