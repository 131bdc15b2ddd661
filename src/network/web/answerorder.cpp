/*
 * Each socket has a queue of shared places: take() appends one per request, and answer() fills one
 * in, then writes from the front for as long as the front is filled.
 */
#include "network/web/answerorder.h"

#include <QTcpSocket>

AnswerOrder::AnswerOrder(Writer write, QObject *parent)
    : QObject(parent)
    , m_write(write)
{
}

AnswerOrder::Ticket AnswerOrder::take(QTcpSocket *socket, QHttpServerResponder &&responder)
{
    auto found = m_queues.find(socket);
    if (found == m_queues.end()) {
        found = m_queues.insert(socket, {});
        // An emptied queue stays until its socket is destroyed, so this is connected once per
        // socket.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_queues.remove(socket); });
    }
    if (found->size() >= std::size_t(kMaxUnanswered)) {
        socket->abort();
        return nullptr;
    }
    found->push_back(std::make_shared<Place>(Place{std::move(responder), socket, std::nullopt}));
    return found->back();
}

bool AnswerOrder::unanswered(QTcpSocket *socket) const
{
    const auto found = m_queues.constFind(socket);
    return found != m_queues.cend() && !found->empty();
}

void AnswerOrder::answer(const Ticket &ticket, Answer answer)
{
    if (!ticket || ticket->answer)
        return;
    ticket->answer = std::move(answer);
    QTcpSocket *socket = ticket->client;
    const auto found = socket ? m_queues.find(socket) : m_queues.end();
    if (found == m_queues.end())
        return;
    std::deque<Ticket> &queue = *found;
    // With A, B and C queued, answering B just stores it; answering A then writes A and B and
    // stops at C.
    while (!queue.empty() && queue.front()->answer) {
        const Ticket due = std::move(queue.front());
        queue.pop_front();
        if (socket->state() == QAbstractSocket::ConnectedState)
            m_write(due->responder, *due->answer);
    }
}
