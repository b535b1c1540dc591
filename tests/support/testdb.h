#pragma once

#include "db/connection.h"

#include <QString>

namespace testenv {

// A fresh database in the private test server (started by the ctest fixture), created from
// sql/schema.sql and dropped when the object goes. Connect workstations with settings().
class TestDb final
{
public:
    explicit TestDb(const QString& prefix = QStringLiteral("t"));
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    const db::Settings& settings() const { return m_settings; }
    const QString& name() const { return m_settings.database; }

    // A connection of the suite's own, for setting up and checking data.
    db::Connection& admin() { return m_admin; }
    void exec(const QString& sql) { m_admin.execute(sql); }
    QVariant scalar(const QString& sql) { return m_admin.scalar(sql); }

    // Empties both tables.
    void clear();

    // The test server; with LEDRANA_CLUSTER_PORTS ("p1,p2,p3", the SQL ports of a cluster's
    // nodes on loopback) its first node.
    static db::Settings serverSettings();
    // The SQL ports of the cluster's nodes; empty when the suite runs on one server.
    static QList<int> clusterPorts();
    // This database as workstation n sees it: on a cluster each workstation talks to node
    // n modulo the node count, so concurrent work meets on different nodes.
    db::Settings nodeSettings(int n) const;

    // Writes ledrana.ini into dir so that a main window started there connects to this
    // database; extra is appended as further INI text (e.g. "[Nastaveni]\nJen_cteni=ano\n").
    void writeSettingsFile(const QString& dir, const QString& extra = QString()) const;

private:
    db::Settings m_settings;
    db::Connection m_admin;
};

// Puts the server's global sql_mode back, when it goes, as it was when it was made: for tests
// that set the server to modes that break statements.
class GlobalSqlModeRestore final
{
public:
    GlobalSqlModeRestore();
    ~GlobalSqlModeRestore();
    GlobalSqlModeRestore(const GlobalSqlModeRestore&) = delete;
    GlobalSqlModeRestore& operator=(const GlobalSqlModeRestore&) = delete;

private:
    QString m_mode;
};

} // namespace testenv
