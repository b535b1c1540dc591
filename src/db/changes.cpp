#include "db/changes.h"

#include "db/connection.h"

#include <QStringList>

namespace db::changes {
namespace {

// "Already exists" answers of a workstation that lost a race to create the same thing.
constexpr unsigned kDuplicateColumn = 1060;
constexpr unsigned kDuplicateKey = 1061;
constexpr unsigned kTableExists = 1050;
constexpr unsigned kTriggerExists = 1359;

void tolerant(Connection& c, const QString& sql)
{
    try {
        c.execute(sql);
    } catch (const Error& e) {
        if (e.code() != kDuplicateColumn && e.code() != kDuplicateKey && e.code() != kTableExists &&
            e.code() != kTriggerExists)
            throw;
    }
}

struct Trigger
{
    const char* name;
    const char* body;
};

const Trigger kTriggers[] = {
    {"ledrana_sledovani_vlozeni", "BEFORE INSERT ON ledrana FOR EACH ROW SET NEW.zmena = NOW(6)"},
    {"ledrana_sledovani_vymaz",
     "AFTER DELETE ON ledrana FOR EACH ROW INSERT INTO ledrana_zmeny (druh, por_cis) VALUES ('X', OLD.por_cis)"},
    {"ledrana_sledovani_dokl_vlozeni",
     "AFTER INSERT ON dokladya FOR EACH ROW INSERT INTO ledrana_zmeny (druh, por_cis) VALUES ('D', NEW.por_cis)"},
    {"ledrana_sledovani_dokl_zmena", "AFTER UPDATE ON dokladya FOR EACH ROW INSERT INTO ledrana_zmeny (druh, por_cis) "
                                     "VALUES ('D', OLD.por_cis), ('D', NEW.por_cis)"},
    {"ledrana_sledovani_dokl_vymaz",
     "AFTER DELETE ON dokladya FOR EACH ROW INSERT INTO ledrana_zmeny (druh, por_cis) VALUES ('D', OLD.por_cis)"},
};

} // namespace

bool ensure(Connection& c)
{
    try {
        const auto count = [&](const QString& sql) { return c.scalar(sql).toInt(); };
        if (count(QStringLiteral("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = DATABASE() "
                                 "AND table_name = 'ledrana' AND column_name = 'zmena'")) == 0)
            tolerant(c, QStringLiteral("ALTER TABLE ledrana ADD COLUMN zmena TIMESTAMP(6) NOT NULL "
                                       "DEFAULT CURRENT_TIMESTAMP(6) ON UPDATE CURRENT_TIMESTAMP(6)"));
        if (count(QStringLiteral("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = "
                                 "DATABASE() AND table_name = 'ledrana' AND index_name = 'ledrana_zmena'")) == 0)
            tolerant(c, QStringLiteral("ALTER TABLE ledrana ADD KEY ledrana_zmena (zmena)"));
        c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS ledrana_zmeny ("
                                 "id BIGINT NOT NULL AUTO_INCREMENT, "
                                 "zmena TIMESTAMP(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6), "
                                 "druh CHAR(1) NOT NULL, por_cis INT NULL, "
                                 "PRIMARY KEY (id), KEY ledrana_zmeny_zmena (zmena)) ENGINE=InnoDB"));
        QStringList present;
        const QVariant names =
            c.scalar(QStringLiteral("SELECT GROUP_CONCAT(trigger_name) FROM information_schema.triggers WHERE "
                                    "trigger_schema = DATABASE() AND trigger_name LIKE 'ledrana\\_sledovani\\_%'"));
        present = names.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const Trigger& t : kTriggers)
            if (!present.contains(QLatin1String(t.name)))
                tolerant(c, QStringLiteral("CREATE TRIGGER %1 %2").arg(QLatin1String(t.name), QLatin1String(t.body)));
        c.execute(QStringLiteral("DELETE FROM ledrana_zmeny WHERE zmena < NOW(6) - INTERVAL 1 DAY"));
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace db::changes
