#pragma once

// Makes the link for a controller choice: the built-in GS-232 line or a
// Hamlib rotator.

class QObject;
class QString;
class RotatorLink;
struct ControllerChoice;

// A closed link for `choice`, owned by `parent`; open it with openLink().
// `missingAdvice` ends the report for a serial device that does not exist:
// where, from here, the user names another one.
RotatorLink *createLink(const ControllerChoice &choice, const QString &missingAdvice,
                        QObject *parent);

// Starts opening the link for `choice` ahead of its openLink(), on a thread
// of its own, where that can save waiting: the built-in line's open waits
// on its lock file while the window is built. The link made for the same
// device and speed takes it over; discardLinkOpenedAhead() closes one that
// no link took.
void openLinkAhead(const ControllerChoice &choice);
void discardLinkOpenedAhead();
