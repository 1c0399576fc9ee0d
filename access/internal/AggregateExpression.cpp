/*
 * Turns the text of an aggregate formula into a small expression tree and works out that tree's
 * value for one row at a time. AggregateExpression::parse runs a recursive descent parser, which
 * appends nodes to a flat vector where operands are linked by index. evaluate then walks the tree
 * from its root, asking the caller for each field's value. The aggregate function is only
 * recorded: nothing here accumulates over rows.
 */
#include "access/internal/AggregateExpression.h"
#include "access/DatabaseError.h"

#include <QList>

namespace prodmaster::access {

// Serves a single run, since the position is not reset. Precedence comes from the call depth:
// expression() handles + and -, term() handles * and /, and factor() handles operands, signs and
// parentheses.
class AggregateParser
{
public:
    AggregateParser(const QString &text, const std::function<int(const QString &)> &resolve, AggregateExpression &out)
        : s(text), resolve(resolve), out(out)
    {
    }

    void run()
    {
        skip();
        const QString name = identifier().toUpper();
        static const QList<std::pair<QString, AggregateExpression::Function>> functions{
            {QStringLiteral("SUM"), AggregateExpression::Function::Sum},
            {QStringLiteral("MIN"), AggregateExpression::Function::Min},
            {QStringLiteral("MAX"), AggregateExpression::Function::Max},
            {QStringLiteral("AVG"), AggregateExpression::Function::Avg},
            {QStringLiteral("COUNT"), AggregateExpression::Function::Count}};
        bool found = false;
        for (const auto &[n, f] : functions)
            if (n == name) {
                out.m_function = f;
                found = true;
            }
        if (!found)
            fail();
        expect(u'(');
        out.m_root = expression();
        expect(u')');
        skip();
        // Text after the closing parenthesis is refused, so "SUM(A)+1" fails.
        if (i != s.size())
            fail();
    }

private:
    const QString &s;
    const std::function<int(const QString &)> &resolve;
    AggregateExpression &out;
    // Index of the next unread character; it never passes s.size().
    qsizetype i = 0;

    [[noreturn]] void fail() const { throw DatabaseError(QStringLiteral("無法解讀合計公式「%1」。").arg(s)); }
    void skip()
    {
        while (i < s.size() && s[i].isSpace())
            ++i;
    }
    void expect(QChar c)
    {
        skip();
        if (i >= s.size() || s[i] != c)
            fail();
        ++i;
    }
    QString identifier()
    {
        skip();
        const qsizetype start = i;
        while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == u'_' || s[i] == u'$'))
            ++i;
        // The first test also covers the end of the text, so s[start] is read only when it exists.
        if (i == start || s[start].isDigit())
            fail();
        return s.mid(start, i - start);
    }
    // Returns an index rather than a pointer because the vector may reallocate as it grows.
    // Operands are added first, so a node's children have lower indices than its own.
    int add(AggregateExpression::Node n)
    {
        out.m_nodes.push_back(n);
        return static_cast<int>(out.m_nodes.size() - 1);
    }
    int expression()
    {
        int left = term();
        for (;;) {
            skip();
            if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
                const char op = static_cast<char>(s[i++].unicode());
                // The result becomes the next left operand, so 10-3-2 groups as (10-3)-2 = 5, not
                // 10-(3-2) = 9.
                left = add({op, 0, -1, left, term()});
            } else {
                return left;
            }
        }
    }
    int term()
    {
        int left = factor();
        for (;;) {
            skip();
            if (i < s.size() && (s[i] == u'*' || s[i] == u'/')) {
                const char op = static_cast<char>(s[i++].unicode());
                left = add({op, 0, -1, left, factor()});
            } else {
                return left;
            }
        }
    }
    int factor()
    {
        skip();
        if (i >= s.size())
            fail();
        if (s[i] == u'(') {
            ++i;
            const int e = expression();
            expect(u')');
            return e;
        }
        if (s[i] == u'-') {
            ++i;
            // The sign binds tighter than * and /, and the recursion accepts "A*-B" and "--A".
            return add({'n', 0, -1, factor(), -1});
        }
        if (s[i].isDigit() || s[i] == u'.') {
            const qsizetype start = i;
            while (i < s.size() && (s[i].isDigit() || s[i] == u'.'))
                ++i;
            bool ok = false;
            const double v = s.mid(start, i - start).toDouble(&ok);
            if (!ok)
                fail();
            return add({0, v, -1, -1, -1});
        }
        const QString name = identifier();
        // The name is passed as typed; unlike the function name, it is not upper-cased here.
        const int field = resolve(name);
        if (field < 0)
            throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
        return add({'f', 0, field, -1, -1});
    }
};

AggregateExpression AggregateExpression::parse(const QString &text, const std::function<int(const QString &)> &resolve)
{
    AggregateExpression e;
    AggregateParser(text, resolve, e).run();
    return e;
}

std::optional<double> AggregateExpression::evaluate(const std::function<std::optional<double>(int)> &value) const
{
    return eval(m_root, value);
}

std::optional<double> AggregateExpression::eval(int n, const std::function<std::optional<double>(int)> &value) const
{
    const Node &node = m_nodes[static_cast<size_t>(n)];
    switch (node.op) {
    case 0:
        return node.number;
    case 'f':
        return value(node.field);
    case 'n': {
        const auto v = eval(node.left, value);
        return v ? std::optional<double>(-*v) : std::nullopt;
    }
    default:
        break;
    }
    const auto a = eval(node.left, value);
    const auto b = eval(node.right, value);
    // One null operand makes the whole result null, even in a sum: null+5 is null, not 5.
    if (!a || !b)
        return std::nullopt;
    switch (node.op) {
    case '+':
        return *a + *b;
    case '-':
        return *a - *b;
    case '*':
        return *a * *b;
    case '/':
        // Without this test the division would give an infinity or NaN.
        if (*b == 0.0)
            return std::nullopt;
        return *a / *b;
    }
    return std::nullopt;
}

} // namespace prodmaster::access
