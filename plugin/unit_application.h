#pragma once

// The library shows windows, so it needs the toolkit's application object. A host built with the same
// toolkit has one; for any other host the library creates its own on first need and keeps it until the
// library is unloaded. False when the host's application object cannot show windows (a console one).
bool EnsureApplication();

// Exit handlers run last-registered first, and the toolkit registers the teardown of its own global
// objects as it first uses them. Called after each settle operation, this puts the teardown of the
// library's application object ahead of all of them, so it never runs against objects already gone.
void KeepApplicationTeardownFirst();
