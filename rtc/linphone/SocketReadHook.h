#pragma once

// The engine's SIP stack reads its sockets through bctoolbox's bctbx_recvfrom().
// This program defines that function itself (exported, so the dynamic linker
// binds the libraries' calls to ours first): the read is the same, and a read
// of the socket the guard watches is then handed over in the form the guard
// checked (SipSocketGuard::rewriteRead: headers unfolded, empty ones left out). Any thread.
namespace socketreadhook {

// True when the engine's reads come through here (the program exports the
// function); false means folded headers reach the engine as they came.
bool inPlace();

}  // namespace socketreadhook
