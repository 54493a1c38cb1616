#pragma once

#include <QString>

// The library shows windows, so it needs the toolkit's application object. A host built with the same
// toolkit has one; for any other host the library creates its own on first need and keeps it until the
// library is unloaded. False when the host's application object cannot show windows (a console one).
//
// Creating it, the library stays a polite guest: a display that cannot be reached, or does not answer
// within 2 seconds, gives offscreen windows instead of the toolkit ending or holding the process; the
// platform is passed to the application object, never through the host's environment; the host's C
// locale is put back; and the toolkit's own messages go to the settle log instead of the host's
// standard error.
bool EnsureApplication();

// True when the library created the application object with offscreen windows because no display
// could be reached (not when the host or the user asked for offscreen): nobody can see a prompt then.
bool LibraryChoseOffscreen();

// Writes to the settle log what happened while the application object was created and the toolkit
// messages that arrived while no settle log was open. Called once a settle's log exists.
void LogApplicationNotes();

// Exit handlers run last-registered first. Called after a settle operation, this registers the
// teardown of the library's application object once, after the toolkit objects the first settle used
// already exist, so that it runs before their teardown.
void KeepApplicationTeardownFirst();
