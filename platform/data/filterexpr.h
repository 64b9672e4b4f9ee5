#pragma once

#include "columnstore.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace ore::data {

// A filter expression: comparisons of fields with literals or other fields (=, <>, <, >, <=, >=,
// IS [NOT] NULL), AND, OR, NOT and parentheses. A comparison with NULL tests for null; any other
// comparison involving a null value is unknown, and only rows whose expression is true are kept.
class FilterExpr {
public:
    // Throws DataError on a malformed expression. An expression of blanks only gives nullptr.
    static std::unique_ptr<FilterExpr> parse(const QString& text);
    ~FilterExpr();

    // Resolves field names to columns (-1 for an unknown name throws DataError naming it).
    void bind(const ColumnStore& store, const std::function<int(const QString&)>& columnOf);
    bool matches(const ColumnStore& store, int row) const;

    struct Node;

private:
    FilterExpr() = default;
    std::vector<Node> m_nodes;
    int m_root = -1;
    friend class FilterParser;
};

}  // namespace ore::data
