// The web API's table of routes alone: what a request is answered before
// its route's handler runs, by method, path, Origin and the role of the
// session it comes with, for every route.

#include "network/web/webserver.h"

#include <QtTest>

#include <optional>

// Checks a single static function, WebServer::routeStatus(), against a table, with no server,
// socket or station behind it. Qt Test calls routeStatus_data() once to build the rows, then
// routeStatus() once for each of them, fetching the columns by name. The declaration here lets an
// optional role travel through that table as a column. A row shares no state with another, so
// their order does not matter.
Q_DECLARE_METATYPE(std::optional<WebRole>)

namespace {

using Method = QHttpServerRequest::Method;

// Every command a control or admin account sends.
const char *const kCommands[] = {"/api/turn",  "/api/jog",  "/api/longpath", "/api/park",
                                 "/api/track", "/api/stop", "/api/control"};

} // namespace

class TestWebRoutes : public QObject
{
    Q_OBJECT

private slots:
    void routeStatus_data();
    void routeStatus();
};

void TestWebRoutes::routeStatus_data()
{
    QTest::addColumn<Method>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("foreignOrigin");
    QTest::addColumn<std::optional<WebRole>>("role"); // none: no session
    QTest::addColumn<int>("status");                  // 200: the handler takes it

    // Typed as the column is: a row's values are checked against the column types at run time, so
    // a bare WebRole::View would not fit the optional.
    const std::optional<WebRole> none;
    const std::optional<WebRole> view = WebRole::View;
    const std::optional<WebRole> control = WebRole::Control;
    const std::optional<WebRole> admin = WebRole::Admin;
    // Streams the values in the order of the columns above; a column added or moved there must be
    // added or moved here and in the command rows below.
    const auto row = [](const char *name, Method method, const QString &path, bool foreign,
                        std::optional<WebRole> role, int status) {
        QTest::newRow(name) << method << path << foreign << role << status;
    };

    row("login", Method::Post, "/api/login", false, none, 200);
    row("login with GET", Method::Get, "/api/login", false, none, 405);
    row("login from another site", Method::Post, "/api/login", true, none, 403);
    row("logout by a view account", Method::Post, "/api/logout", false, view, 200);
    row("logout without a session", Method::Post, "/api/logout", false, none, 401);
    row("logout with GET", Method::Get, "/api/logout", false, view, 405);
    row("state of a view account", Method::Get, "/api/state", false, view, 200);
    // The same foreign Origin that gets a POST refused with 403 does not stop this GET.
    row("state, its GET from another site", Method::Get, "/api/state", true, view, 200);
    row("state without a session", Method::Get, "/api/state", false, none, 401);
    row("state with POST", Method::Post, "/api/state", false, view, 405);
    row("state with HEAD", Method::Head, "/api/state", false, view, 405);
    // A plain GET is answered 400 with or without a session, so here a missing session does not
    // turn the answer into 401.
    row("live, a plain request", Method::Get, "/api/live", false, view, 400);
    row("live, a plain request without a session", Method::Get, "/api/live", false, none, 400);
    row("live with POST", Method::Post, "/api/live", false, view, 405);
    row("map of a view account", Method::Get, "/api/map.png", false, view, 200);
    row("map without a session", Method::Get, "/api/map.png", false, none, 401);
    row("map with POST", Method::Post, "/api/map.png", false, view, 405);
    // An admin's session in these rows leaves the path as the one reason for the refusal; paths
    // match exactly, by case and to the last slash.
    row("no such route", Method::Get, "/api/files", false, admin, 404);
    row("no such route, POST", Method::Post, "/api/files", false, admin, 404);
    row("a command's path with a slash", Method::Post, "/api/turn/", false, admin, 404);
    row("a command's path in capitals", Method::Post, "/api/TURN", false, admin, 404);
    row("the API's folder", Method::Get, "/api/", false, admin, 404);

    // Seven rows for each of the seven commands, 49 in all, the command in each row's name to tell
    // failures apart.
    for (const char *command : kCommands) {
        const QString path = QString::fromLatin1(command);
        QTest::addRow("%s by a control account", command)
            << Method::Post << path << false << control << 200;
        QTest::addRow("%s by an admin", command) << Method::Post << path << false << admin << 200;
        QTest::addRow("%s by a view account", command)
            << Method::Post << path << false << view << 403;
        QTest::addRow("%s without a session", command)
            << Method::Post << path << false << none << 401;
        // The admin is let in two cases above, so this 403 comes from the Origin alone, unlike the
        // view account's, which comes from the role.
        QTest::addRow("%s from another site", command)
            << Method::Post << path << true << admin << 403;
        QTest::addRow("%s with GET", command) << Method::Get << path << false << admin << 405;
        QTest::addRow("%s with PUT", command) << Method::Put << path << false << admin << 405;
    }
}

void TestWebRoutes::routeStatus()
{
    QFETCH(Method, method);
    QFETCH(QString, path);
    QFETCH(bool, foreignOrigin);
    QFETCH(std::optional<WebRole>, role);
    QFETCH(int, status);
    // The status is only what the table decides: 200 means the request would go on to its handler,
    // whose own answer may still differ.
    QCOMPARE(WebServer::routeStatus(method, path, foreignOrigin, role), status);
}

QTEST_GUILESS_MAIN(TestWebRoutes)
#include "tst_webroutes.moc"
