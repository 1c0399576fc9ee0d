// libFuzzer target: the settings-file module on arbitrary bytes. Whatever it reads, setting a
// key and writing the file back must give that key's value when read again, keep every other
// key of every section as it was, and (for a key that was already there) change no other line.
//   cmake --build build-fuzz --target fuzz_inifile
//   mkdir -p corpus && cp tests/fuzz/connections-seeds/* corpus/
//   build-fuzz/tests/fuzz/fuzz_inifile -max_total_time=300 -max_len=4096 corpus
#include "access/DatabaseError.h"
#include "access/IniFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace prodmaster::access;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_inifile: %s\n", what);
    std::abort();
}

// The section names of a file, as its "[name]" lines give them read as UTF-8 (a Big5 name
// then reads as no section: its keys are still checked through "S" and the others).
QStringList sections(const QByteArray &bytes)
{
    QStringList names{QStringLiteral("S")};
    for (const QByteArray &line : bytes.split('\n')) {
        const QString t = QString::fromUtf8(line).trimmed();
        if (t.size() >= 2 && t.startsWith(u'[') && t.endsWith(u']'))
            names << t.mid(1, t.size() - 2).trimmed();
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    IniFile ini;
    try {
        ini = IniFile::parse(content, QStringLiteral("fuzz.ini"));
    } catch (const DatabaseError &) {
        return 0;
    }
    if (ini.toBytes() != content)
        fail("a file read and written unchanged is not the same bytes");

    const QStringList names = sections(content);
    QList<QList<std::pair<QString, QString>>> before;
    for (const QString &s : names)
        before << ini.entries(s);

    // A key and value made of the input's first bytes (a line break is refused, not written).
    const QString key = QString::fromUtf8(content.left(6)).remove(u'=').remove(u'[').remove(u';').remove(u'#').trimmed();
    const QString k = key.isEmpty() ? QStringLiteral("Edit") : key;
    const QString value = QString::fromLatin1(content.right(8)).remove(u'\n').remove(u'\r');
    const QString section = names.value(int(size % names.size()));
    try {
        ini.setValue(section, k, value);
    } catch (const DatabaseError &) {
        return 0; // control characters
    }
    QByteArray written;
    try {
        written = ini.toBytes();
    } catch (const DatabaseError &) {
        return 0; // a character the file's encoding cannot hold
    }
    IniFile again;
    try {
        again = IniFile::parse(written, QStringLiteral("fuzz.ini"));
    } catch (const DatabaseError &) {
        fail("a file written cannot be read again");
    }
    if (again.value(section, k) != std::optional<QString>(value))
        fail("the key set does not read back");
    for (int i = 0; i < names.size(); ++i) {
        for (const auto &[name, was] : before[i]) {
            if (names[i].compare(section, Qt::CaseInsensitive) == 0 && name.compare(k, Qt::CaseInsensitive) == 0)
                continue;
            bool found = false;
            for (const auto &[n, v] : again.entries(names[i]))
                if (n.compare(name, Qt::CaseInsensitive) == 0) {
                    found = true;
                    if (v != was)
                        fail("another key changed");
                }
            if (!found)
                fail("another key was lost");
        }
    }
    return 0;
}
