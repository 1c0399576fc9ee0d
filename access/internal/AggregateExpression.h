#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace prodmaster::access {

// An aggregate over the rows of a dataset: SUM, MIN, MAX, AVG or COUNT of an arithmetic
// expression over fields (+ - * / and parentheses), such as "SUM(DE_QTY*DE_COST/DIV_C)".
class AggregateExpression
{
public:
    enum class Function { Sum, Min, Max, Avg, Count };

    // Throws DatabaseError on a malformed expression or an unknown field; `resolve` gives a
    // field's index, or -1.
    static AggregateExpression parse(const QString &text, const std::function<int(const QString &)> &resolve);

    Function function() const { return m_function; }
    // The expression on one row; nullopt when an operand is null or a divisor is zero, so
    // that the row adds nothing.
    std::optional<double> evaluate(const std::function<std::optional<double>(int field)> &value) const;

    struct Node
    {
        char op = 0; // 0 number, 'f' field, '+', '-', '*', '/', 'n' negate
        double number = 0;
        int field = -1;
        int left = -1, right = -1;
    };

private:
    Function m_function = Function::Sum;
    std::vector<Node> m_nodes;
    int m_root = -1;
    std::optional<double> eval(int node, const std::function<std::optional<double>(int)> &value) const;
    friend class AggregateParser;
};

} // namespace prodmaster::access
