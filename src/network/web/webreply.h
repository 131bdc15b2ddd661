#pragma once

// One answer of the web page's JSON API, before it is written: its status,
// its body, and any headers besides those every answer has (webserver.h).

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

struct WebReply {
    WebReply(int code = 200, QJsonObject json = {},
             QList<std::pair<QByteArray, QByteArray>> more = {})
        : status(code)
        , body(std::move(json))
        , headers(std::move(more))
    {
    }
    int status;
    QJsonObject body;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// An error's body: {error: text}.
inline QJsonObject errorBody(const QString &text)
{
    return {{QStringLiteral("error"), text}};
}
