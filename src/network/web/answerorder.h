#pragma once

// Answers in the order their requests came on each connection.
//
// HTTP/1.1 lets a client send its next request before the answer to the
// last one has come (pipelining), and has the server answer them in the
// order they were sent (RFC 9112, 9.3.2 Pipelining). Qt's HTTP server reads
// each request as it arrives and leaves the order to whoever answers. The
// web server answers most requests at once, but a login waits for its
// password check and a map for the program that draws it; an answer ready
// before those sent ahead of it waits here for its turn, and is written
// with them.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QtHttpServer/QHttpServerResponder>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;

class AnswerOrder : public QObject
{
    Q_OBJECT

public:
    // Requests one connection may have unanswered at once: a page asks one
    // thing at a time, and a client sending more waits or is cut off.
    static constexpr int kMaxUnanswered = 16;

    struct Answer {
        int status = 200;
        QByteArray type;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers; // besides type and length
    };
    using Writer = void (*)(QHttpServerResponder &responder, const Answer &answer);

    // A request's place in its connection's order: how its answer is
    // written, to whom, and the answer once there is one.
    struct Place {
        QHttpServerResponder responder;
        QPointer<QTcpSocket> client;
        std::optional<Answer> answer;
    };
    using Ticket = std::shared_ptr<Place>;

    // `write` puts an answer on the wire.
    explicit AnswerOrder(Writer write, QObject *parent = nullptr);

    // The place of the request just read from `socket`, whose answer
    // `responder` writes. None, and the connection aborted, when it has
    // kMaxUnanswered requests unanswered already.
    Ticket take(QTcpSocket *socket, QHttpServerResponder &&responder);
    // Whether `socket` has requests not answered yet.
    bool unanswered(QTcpSocket *socket) const;
    // The answer to `ticket`'s request: written, with every answer ready
    // behind it, once those ahead of it are. A client that went is written
    // nothing.
    void answer(const Ticket &ticket, Answer answer);

private:
    Writer m_write;
    QHash<QTcpSocket *, std::deque<Ticket>> m_queues;
};
