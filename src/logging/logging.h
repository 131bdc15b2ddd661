#pragma once

// The program's log: a line on standard error for each thing worth saying,
// "vurn: " and the sentence, whichever part says it. Each part logs in a
// category of its own, so that QT_LOGGING_RULES quiets or widens one part
// (QT_LOGGING_RULES="vurn.web.info=false" leaves out the web page's notes):
//
//   qCInfo(lcStation).noquote() << text;     a note on what the service does
//   qCWarning(lcStation).noquote() << text;  something failed
//
// Debug messages are off unless the rules turn them on.
//
// This is a library of its own below every part, on Qt Core alone: the
// rotator may not include the station, nor the network code and the window
// the rotator, and the geometry is plain C++; so no part's folder could hold
// what all of them use.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStation) // vurn.station: the rotors, settings, the service
Q_DECLARE_LOGGING_CATEGORY(lcNetwork) // vurn.network: rotctld, logger packets, WSJT-X
Q_DECLARE_LOGGING_CATEGORY(lcWeb)     // vurn.web: the web page
Q_DECLARE_LOGGING_CATEGORY(lcWindow)  // vurn.window: the window and the program's start

// Writes every message of a vurn.* category to standard error as
// "vurn: MESSAGE\n" in one write, whole even while other threads log, and
// never to the system journal; hands every other category to the handler
// that was in place before. The program calls it first thing, before any
// thread starts; calling it again does nothing.
void installVurnMessageHandler();
