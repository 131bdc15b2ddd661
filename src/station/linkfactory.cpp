/*
 * Chooses the link class for a controller: RotatorPort for the built-in line, HamlibLink for a
 * numbered model. Only the built-in line can be opened ahead.
 */
#include "station/linkfactory.h"

#include "rotator/hamliblink.h"
#include "rotator/rotatorport.h"
#include "station/settings.h"

RotatorLink *createLink(const ControllerChoice &choice, const QString &missingAdvice,
                        QObject *parent)
{
    if (!choice.isBuiltin())
        return new HamlibLink(choice.model.toInt(), choice.device(), choice.baudRate(), parent);
    auto *port = new RotatorPort(choice.device(), choice.baudRate(), parent);
    port->setMissingDeviceAdvice(missingAdvice);
    return port;
}

// Any other choice passes through without effect, so callers need not check first.
void openLinkAhead(const ControllerChoice &choice)
{
    if (choice.isBuiltin())
        RotatorPort::openAhead(choice.device(), choice.baudRate());
}

void discardLinkOpenedAhead()
{
    RotatorPort::discardOpenedAhead();
}
