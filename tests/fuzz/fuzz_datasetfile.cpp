// libFuzzer harness for the dataset file loader (build with -DPRODMASTER_FUZZ=ON and clang).
//
// Each input is read twice: as it is (header, length and checksum checks) and "sealed", with
// its length and checksum made right so that the mutations reach the body. A file that reads
// must write back to the same content; a client dataset must load it whole or stay exactly as
// it was, and must then bear reading every value, editing, ordering by every index and
// aggregates.
#include "access/ClientDataSet.h"
#include "access/DatabaseError.h"
#include "access/DataSetFile.h"
#include "access/Field.h"
#include "access/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace prodmaster::access;

namespace {

QByteArray sealed(QByteArray b)
{
    testsupport::sealDataSetFile(b);
    return b;
}

[[noreturn]] void fault(const char *what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

bool same(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.metaType() != b.metaType())
        return false;
    if (a.metaType().id() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

void roundTrip(const QByteArray &bytes)
{
    DataSetFileContent content;
    try {
        content = decodeDataSetFile(bytes);
    } catch (const DatabaseError &) {
        return;
    }
    const DataSetFileContent again = decodeDataSetFile(encodeDataSetFile(content));
    if (again.fields.size() != content.fields.size() || again.indexes.size() != content.indexes.size()
        || again.rows.size() != content.rows.size())
        fault("round trip changed the layout");
    for (qsizetype r = 0; r < content.rows.size(); ++r)
        for (qsizetype i = 0; i < content.fields.size(); ++i)
            if (!same(content.rows[r][i], again.rows[r][i]))
                fault("round trip changed a value");
}

QString filePath(const char *name)
{
    return QStringLiteral("/dev/shm/prodmaster-fuzz-%1-%2").arg(::getpid()).arg(QLatin1String(name));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fault("cannot write the input file");
}

// What a dataset shows, to see that a failed load changed nothing.
QString snapshot(ClientDataSet &d)
{
    QString s = QString::number(d.fieldCount()) + u'|' + QString::number(d.recordCount()) + u'|'
                + QString::number(d.recNo()) + u'|';
    for (int r = 0; r < d.recordCount(); ++r)
        for (int i = 0; i < d.fieldCount(); ++i)
            s += d.valueAt(r, i).toString() + u';';
    return s;
}

void exercise(ClientDataSet &d)
{
    for (int r = 0; r < d.recordCount(); ++r)
        for (int i = 0; i < d.fieldCount(); ++i)
            (void)d.displayTextAt(r, i);
    const QList<IndexDef> defs = d.indexDefs();
    for (const IndexDef &def : defs) {
        try {
            d.setIndexName(def.name);
        } catch (const DatabaseError &) {
        }
    }
    if (d.fieldCount() > 0 && !d.isEmpty()) {
        d.last();
        d.edit();
        Field *f = d.field(0);
        try {
            f->setValue(f->kind() == FieldKind::Text ? QVariant(QStringLiteral("十卅")) : QVariant(7));
        } catch (const DatabaseError &) {
        }
        d.post();
        d.first();
        d.deleteRecord();
    }
    (void)d.aggregateValue(QStringLiteral("TOTAL"));
}

const QByteArray &goodFile()
{
    static const QByteArray bytes = [] {
        DataSetFileContent c;
        c.fields = {{QStringLiteral("A"), FieldKind::Text, 4}, {QStringLiteral("B"), FieldKind::Float, 0}};
        c.indexes = {{QStringLiteral("ByA"), {QStringLiteral("A")}, {QStringLiteral("A")}}};
        c.rows = {{QStringLiteral("十"), 1.5}, {QVariant(), QVariant()}, {QStringLiteral("xy"), -2.0}};
        return encodeDataSetFile(c);
    }();
    return bytes;
}

void loadIntoDataSet(const QByteArray &bytes)
{
    static const QString good = [] {
        const QString p = filePath("good.cds");
        writeFile(p, goodFile());
        return p;
    }();
    const QString input = filePath("input.cds");
    writeFile(input, bytes);

    ClientDataSet d;
    d.addAggregate(QStringLiteral("TOTAL"), QStringLiteral("SUM(B * 2)"));
    d.loadFromFile(good);
    d.next();
    const QString before = snapshot(d);
    try {
        d.loadFromFile(input);
    } catch (const DatabaseError &) {
        if (snapshot(d) != before)
            fault("a failed load changed the dataset");
        d.loadFromFile(good); // and the next good file loads
        return;
    }
    try {
        exercise(d);
    } catch (const DatabaseError &) {
        // Refusals (a field this file lacks for the aggregate, ...) are fine; crashes are not.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QByteArray fixed = sealed(raw);
    roundTrip(raw);
    roundTrip(fixed);
    loadIntoDataSet(fixed);
    return 0;
}
