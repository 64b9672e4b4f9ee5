/*
 * Turns a filter text into a tree of nodes and tests rows against it. FilterParser reads the text
 * by recursive descent, one token ahead, and appends nodes to a vector in which parents refer to
 * their children by index. bind() then looks up the field names and converts literals to the kind
 * of the field they are compared with, so that matches() can walk the tree for a row without
 * converting them again. bind() has to succeed before matches(), because until then the column
 * numbers are -1. Comparisons follow three-valued logic, and a row passes when the result is True.
 */
#include "filterexpr.h"

#include "format.h"

#include <cmath>
#include <cstring>

namespace ore::data {

namespace {

// Unknown comes from comparing a null cell, or cells whose kinds do not fit together.
enum class Tri { False, True, Unknown };

// Unknown stays Unknown, so a row with a null Idade is left out by "Idade > 5" and by "NOT Idade >
// 5" alike.
Tri triNot(Tri t) {
    return t == Tri::True ? Tri::False : t == Tri::False ? Tri::True : Tri::Unknown;
}

enum class CmpOp { Eq, Ne, Lt, Gt, Le, Ge };

// One side of a comparison. The parser fills name for fields, strings and numbers, num for numbers
// and boolean for TRUE and FALSE; bind() adds col for a field or the converted value for a
// literal.
struct Operand {
    enum Kind { FieldRef, Str, Num, Null, Bool } kind = Null;
    QString name;  // field name or literal text
    double num = 0;
    bool boolean = false;
    int col = -1;
    // Literal converted to the compared field's kind at bind time
    bool convOk = false;
    // The compared field's kind decides which of these is filled: utf8 for text, convNum for Float
    // and Integer, convInt for the milliseconds of a date or the 0 and 1 of a Boolean.
    QByteArray utf8;
    double convNum = 0;
    qint64 convInt = 0;
};

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

template <typename T>
int cmp3(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Expects -1, 0 or 1. The 2 that compareCells() returns for cells it cannot compare has to be
// caught earlier, since it would count as greater here.
Tri fromCmp(int c, CmpOp op) {
    bool r = false;
    switch (op) {
        case CmpOp::Eq:
            r = c == 0;
            break;
        case CmpOp::Ne:
            r = c != 0;
            break;
        case CmpOp::Lt:
            r = c < 0;
            break;
        case CmpOp::Gt:
            r = c > 0;
            break;
        case CmpOp::Le:
            r = c <= 0;
            break;
        case CmpOp::Ge:
            r = c >= 0;
            break;
    }
    return r ? Tri::True : Tri::False;
}

}  // namespace

// Cmp uses op, l and r; IsNull uses l and negate. The values in a and terms are indexes into
// m_nodes.
struct FilterExpr::Node {
    enum Kind { Or, And, Not, Cmp, IsNull } kind = Cmp;
    int a = -1;              // Not
    std::vector<int> terms;  // Or, And: a list of any length is one node, so evaluating it needs no depth
    CmpOp op = CmpOp::Eq;
    bool negate = false;  // IS NOT NULL
    Operand l, r;
};

// Defined here because destroying the stored nodes needs the complete Node type.
FilterExpr::~FilterExpr() = default;

// ---------------------------------------------------------------------------------------------

class FilterParser {
public:
    explicit FilterParser(const QString& t) : m_t(t) {}

    std::unique_ptr<FilterExpr> run() {
        std::unique_ptr<FilterExpr> e(new FilterExpr);
        m_e = e.get();
        next();
        // An empty or blank text gives a null pointer and not an error, so the caller must test
        // for it before bind().
        if (m_tok == Tok::End) return nullptr;
        e->m_root = orExpr();
        // orExpr() stops at the first token it cannot use, so a remainder such as the B in "A = 1
        // B" has to be refused here.
        if (m_tok != Tok::End) fail(QStringLiteral("texto inesperado"));
        return e;
    }

private:
    enum class Tok { End, Ident, Str, Num, LParen, RParen, Op, And, Or, Not, Null, Is, True, False };

    // The position is the start of the current token, counted from 1: in "A = )" the parenthesis
    // has index 4 and is reported at 5.
    [[noreturn]] void fail(const QString& why) const {
        throw DataError(QStringLiteral("Expressão de filtro inválida: %1 na posição %2 de \"%3\".")
                            .arg(why)
                            .arg(m_tokStart + 1)
                            .arg(m_t));
    }

    // Overwrites m_tok and m_text, so a caller must copy what it needs before moving on.
    void next() {
        while (m_pos < m_t.size() && m_t.at(m_pos).isSpace()) ++m_pos;
        m_tokStart = m_pos;
        m_text.clear();
        if (m_pos >= m_t.size()) {
            m_tok = Tok::End;
            return;
        }
        const QChar c = m_t.at(m_pos);
        if (c == u'(' || c == u')') {
            m_tok = c == u'(' ? Tok::LParen : Tok::RParen;
            ++m_pos;
            return;
        }
        if (c == u'\'') {
            ++m_pos;
            for (;;) {
                if (m_pos >= m_t.size()) fail(QStringLiteral("texto entre aspas sem fim"));
                const QChar d = m_t.at(m_pos++);
                if (d == u'\'') {
                    // Two quotes in a row stand for one quote inside the text: 'd''água' gives
                    // d'água.
                    if (m_pos < m_t.size() && m_t.at(m_pos) == u'\'') {
                        m_text += d;
                        ++m_pos;
                        continue;
                    }
                    break;
                }
                m_text += d;
            }
            m_tok = Tok::Str;
            return;
        }
        if (c.isDigit() ||
            ((c == u'-' || c == u'.') && m_pos + 1 < m_t.size() && m_t.at(m_pos + 1).isDigit())) {
            qsizetype e = m_pos + 1;
            while (e < m_t.size() && (m_t.at(e).isDigit() || m_t.at(e) == u'.')) ++e;
            m_text = m_t.mid(m_pos, e - m_pos);
            m_pos = e;
            bool ok = false;
            m_num = m_text.toDouble(&ok);
            if (!ok) fail(QStringLiteral("número inválido"));
            m_tok = Tok::Num;
            return;
        }
        // "==" also gets through here as one operator and is refused later, in comparison().
        if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
            qsizetype e = m_pos + 1;
            if (e < m_t.size() && (m_t.at(e) == u'=' || (c == u'<' && m_t.at(e) == u'>'))) ++e;
            m_text = m_t.mid(m_pos, e - m_pos);
            m_pos = e;
            if (m_text == u"!") fail(QStringLiteral("operador inválido"));
            m_tok = Tok::Op;
            return;
        }
        // Brackets allow names with spaces and names equal to a keyword: [Not] is a field, because
        // this path skips the keyword test.
        if (c == u'[') {
            const qsizetype e = m_t.indexOf(u']', m_pos);
            if (e < 0) fail(QStringLiteral("nome de campo sem ']'"));
            m_text = m_t.mid(m_pos + 1, e - m_pos - 1).trimmed();
            m_pos = e + 1;
            m_tok = Tok::Ident;
            return;
        }
        if (c.isLetter() || c == u'_') {
            qsizetype e = m_pos + 1;
            while (e < m_t.size() && (m_t.at(e).isLetterOrNumber() || m_t.at(e) == u'_')) ++e;
            m_text = m_t.mid(m_pos, e - m_pos);
            m_pos = e;
            // Keywords match in any case, while m_text keeps the typed spelling for field names.
            const QString u = m_text.toUpper();
            m_tok = u == u"AND"     ? Tok::And
                    : u == u"OR"    ? Tok::Or
                    : u == u"NOT"   ? Tok::Not
                    : u == u"NULL"  ? Tok::Null
                    : u == u"IS"    ? Tok::Is
                    : u == u"TRUE"  ? Tok::True
                    : u == u"FALSE" ? Tok::False
                                    : Tok::Ident;
            return;
        }
        fail(QStringLiteral("caractere '%1' inesperado").arg(c));
    }

    // Hands out an index and not a pointer, because the vector may move its nodes as it grows.
    // Children are added before their parent.
    int add(FilterExpr::Node n) {
        m_e->m_nodes.push_back(std::move(n));
        return int(m_e->m_nodes.size()) - 1;
    }

    // A chain of OR (or AND) is one node holding its terms.
    int chain(FilterExpr::Node::Kind kind, Tok op, int (FilterParser::*term)()) {
        const int first = (this->*term)();
        // A single term needs no node around it. "A = 1 OR B = 2 OR C = 3" gives the comparisons
        // 0, 1 and 2 and one Or node 3 with the terms 0, 1, 2.
        if (m_tok != op) return first;
        FilterExpr::Node n;
        n.kind = kind;
        n.terms.push_back(first);
        while (m_tok == op) {
            next();
            n.terms.push_back((this->*term)());
        }
        return add(std::move(n));
    }

    // The call order sets the precedence: "A = 1 OR B = 2 AND C = 3" groups the last two, and "NOT
    // A = 1 AND B = 2" negates just the first comparison.
    int orExpr() { return chain(FilterExpr::Node::Or, Tok::Or, &FilterParser::andExpr); }
    int andExpr() { return chain(FilterExpr::Node::And, Tok::And, &FilterParser::notExpr); }

    // Parentheses and NOT nest by recursion, here and when a row is tested: bounded, so that no
    // expression can exhaust the stack.
    int notExpr() {
        if (m_tok != Tok::Not && m_tok != Tok::LParen) return comparison();
        // NOT and a parenthesis count separately, so "NOT (A = 1)" reaches depth 2. The count
        // drops again on the way out, which limits nesting and not the number of parentheses.
        if (++m_depth > kMaxDepth)
            fail(QStringLiteral("parênteses ou NOT aninhados demais (no máximo %1)").arg(kMaxDepth));
        int node;
        if (m_tok == Tok::Not) {
            next();
            FilterExpr::Node n;
            n.kind = FilterExpr::Node::Not;
            n.a = notExpr();
            node = add(std::move(n));
        } else {
            next();
            // Parentheses leave no node behind; the inner expression takes their place.
            node = orExpr();
            if (m_tok != Tok::RParen) fail(QStringLiteral("falta ')'"));
            next();
        }
        --m_depth;
        return node;
    }

    Operand operand() {
        Operand o;
        switch (m_tok) {
            case Tok::Ident:
                o.kind = Operand::FieldRef;
                o.name = m_text;
                break;
            case Tok::Str:
                o.kind = Operand::Str;
                o.name = m_text;
                break;
            case Tok::Num:
                o.kind = Operand::Num;
                o.num = m_num;
                // The typed digits are kept for comparing with a text field, where 007 must not
                // turn into 7, and for error messages.
                o.name = m_text;
                break;
            case Tok::Null:
                o.kind = Operand::Null;
                break;
            case Tok::True:
            case Tok::False:
                o.kind = Operand::Bool;
                o.boolean = m_tok == Tok::True;
                break;
            default:
                fail(m_tok == Tok::End ? QStringLiteral("expressão incompleta")
                                       : QStringLiteral("operando esperado"));
        }
        next();
        return o;
    }

    int comparison() {
        FilterExpr::Node n;
        n.l = operand();
        // IS takes no right operand: n.r keeps its default kind Null, which bind() passes over.
        if (m_tok == Tok::Is) {
            next();
            n.kind = FilterExpr::Node::IsNull;
            if (m_tok == Tok::Not) {
                n.negate = true;
                next();
            }
            if (m_tok != Tok::Null) fail(QStringLiteral("NULL esperado após IS"));
            next();
            return add(std::move(n));
        }
        if (m_tok != Tok::Op) fail(QStringLiteral("operador de comparação esperado"));
        const QString op = m_text;
        // The last branch catches "=="; fail() does not return, and the CmpOp::Eq after the comma
        // just gives that branch a type.
        n.op = op == u"="                     ? CmpOp::Eq
               : (op == u"<>" || op == u"!=") ? CmpOp::Ne
               : op == u"<"                   ? CmpOp::Lt
               : op == u">"                   ? CmpOp::Gt
               : op == u"<="                  ? CmpOp::Le
               : op == u">="                  ? CmpOp::Ge
                             : (fail(QStringLiteral("operador '%1' desconhecido").arg(op)), CmpOp::Eq);
        next();
        n.r = operand();
        // One side has to be a field, since its kind decides how the other is converted. A NULL
        // literal is exempt because it needs no conversion.
        if (n.l.kind != Operand::FieldRef && n.r.kind != Operand::FieldRef && n.l.kind != Operand::Null &&
            n.r.kind != Operand::Null)
            fail(QStringLiteral("comparação sem campo"));
        return add(std::move(n));
    }

    static constexpr int kMaxDepth = 200;

    // Held by reference, so the text must outlive the parser.
    const QString& m_t;
    int m_depth = 0;
    qsizetype m_pos = 0;
    qsizetype m_tokStart = 0;
    Tok m_tok = Tok::End;
    QString m_text;
    double m_num = 0;
    FilterExpr* m_e = nullptr;
};

std::unique_ptr<FilterExpr> FilterExpr::parse(const QString& text) {
    return FilterParser(text).run();
}

// ---------------------------------------------------------------------------------------------

namespace {

// Converts once per bind instead of once per row. The parsed members stay untouched, so a later
// bind() can convert the same literal to another kind.
void convertLiteral(Operand& lit, FieldKind kind) {
    lit.convOk = false;
    switch (kind) {
        case FieldKind::String:
        case FieldKind::Fixed:
            lit.utf8 =
                (lit.kind == Operand::Bool ? QString::fromLatin1(lit.boolean ? "True" : "False") : lit.name)
                    .toUtf8();
            lit.convOk = true;
            break;
        case FieldKind::Float:
        case FieldKind::Integer:
            if (lit.kind == Operand::Num) {
                lit.convNum = lit.num;
                lit.convOk = true;
            } else if (lit.kind == Operand::Str) {
                // A quoted number is read by parseFloat(), like the text typed into a field; an
                // unquoted one was already read with a decimal point.
                lit.convOk = parseFloat(lit.name, &lit.convNum);
            } else if (lit.kind == Operand::Bool) {
                lit.convNum = lit.boolean ? 1 : 0;
                lit.convOk = true;
            }
            break;
        case FieldKind::DateTime:
            // Dates have to be quoted: a bare number or TRUE leaves convOk false.
            if (lit.kind == Operand::Str) {
                try {
                    // An empty or impossible date converts to nothing, and nothing has no instant.
                    const QVariant v = convertValue(FieldKind::DateTime, lit.name, QString());
                    lit.convOk = v.isValid();
                    if (lit.convOk) lit.convInt = msecsFromDateTime(v.toDateTime());
                } catch (const DataError&) {
                    lit.convOk = false;
                }
            }
            break;
        case FieldKind::Boolean:
            if (lit.kind == Operand::Bool) {
                lit.convInt = lit.boolean;
                lit.convOk = true;
            } else if (lit.kind == Operand::Num) {
                lit.convInt = lit.num != 0;
                lit.convOk = true;
            } else if (lit.kind == Operand::Str) {
                try {
                    const QVariant v = convertValue(FieldKind::Boolean, lit.name, QString());
                    lit.convInt = v.toBool();
                    lit.convOk = true;
                } catch (const DataError&) {
                    lit.convOk = false;
                }
            }
            break;
    }
    // Failing here, while binding, lets compareLiteral() rely on a filled member for the field's
    // kind. "Data > 10" on a date field ends in this error.
    if (!lit.convOk)
        throw DataError(
            QStringLiteral(
                "Expressão de filtro inválida: o valor '%1' não pode ser comparado com um campo do tipo %2.")
                .arg(lit.name, kindName(kind)));
}

// Compares a field cell with another field's cell, by the first one's kind.
int compareCells(const Column& a, int r, const Column& b) {
    // Gives -1, 0 or 1, or 2 when the cells cannot be compared, which eval() turns into Unknown.
    // The caller has already ruled out null cells.
    switch (a.kind) {
        case FieldKind::String:
        case FieldKind::Fixed: {
            std::string_view x = a.str(r), y;
            // Owns the converted text that y points into, so it must live until the comparison is
            // done.
            std::string tmp;
            if (b.isString()) {
                y = b.str(r);
            } else {
                tmp = b.value(r).toString().toStdString();
                y = tmp;
            }
            // Trailing blanks stop counting as soon as one side is Fixed, so "AB" equals "AB  ";
            // between two String cells they do count.
            if (a.kind == FieldKind::Fixed || b.kind == FieldKind::Fixed) {
                x = trimRight(x);
                y = trimRight(y);
            }
            // Compares UTF-8 bytes, so upper and lower case differ and "Z" comes before "a".
            return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
        }
        case FieldKind::Float:
        case FieldKind::Integer: {
            const double x = a.kind == FieldKind::Float ? a.f[size_t(r)] : double(a.i[size_t(r)]);
            double y = 0;
            if (b.kind == FieldKind::Float)
                y = b.f[size_t(r)];
            else if (b.kind == FieldKind::Integer)
                y = double(b.i[size_t(r)]);
            else if (b.kind == FieldKind::Boolean)
                y = b.b[size_t(r)];
            else if (!parseFloat(b.value(r).toString(), &y))
                return 2;
            return cmp3(x, y);
        }
        case FieldKind::DateTime:
            if (b.kind != FieldKind::DateTime) return 2;
            return cmp3(a.i[size_t(r)], b.i[size_t(r)]);
        case FieldKind::Boolean:
            // The left field's kind rules: an Integer on the left takes a Boolean on the right as
            // 0 or 1, but a Boolean on the left accepts just another Boolean.
            if (b.kind != FieldKind::Boolean) return 2;
            return cmp3(a.b[size_t(r)], b.b[size_t(r)]);
    }
    return 2;
}

int compareLiteral(const Column& a, int r, const Operand& lit) {
    switch (a.kind) {
        case FieldKind::String:
        case FieldKind::Fixed: {
            std::string_view x = a.str(r);
            std::string_view y(lit.utf8.constData(), size_t(lit.utf8.size()));
            if (a.kind == FieldKind::Fixed) {
                x = trimRight(x);
                y = trimRight(y);
            }
            return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
        }
        case FieldKind::Float:
            return cmp3(a.f[size_t(r)], lit.convNum);
        case FieldKind::Integer:
            return cmp3(double(a.i[size_t(r)]), lit.convNum);
        case FieldKind::DateTime:
            return cmp3(a.i[size_t(r)], lit.convInt);
        case FieldKind::Boolean:
            return cmp3(qint64(a.b[size_t(r)]), lit.convInt);
    }
    return 2;
}

// Needed when the literal stands on the left: "5 < Idade" is tested as "Idade > 5". Eq and Ne read
// the same both ways.
CmpOp mirror(CmpOp op) {
    switch (op) {
        case CmpOp::Lt:
            return CmpOp::Gt;
        case CmpOp::Gt:
            return CmpOp::Lt;
        case CmpOp::Le:
            return CmpOp::Ge;
        case CmpOp::Ge:
            return CmpOp::Le;
        default:
            return op;
    }
}

}  // namespace

// Column numbers and converted literals fit the layout of this store, so a store with other
// columns or kinds needs a new bind().
void FilterExpr::bind(const ColumnStore& store, const std::function<int(const QString&)>& columnOf) {
    auto resolve = [&](Operand& o) {
        if (o.kind != Operand::FieldRef) return;
        o.col = columnOf(o.name);
        if (o.col < 0)
            throw DataError(
                QStringLiteral("Expressão de filtro inválida: campo '%1' não encontrado.").arg(o.name));
    };
    for (Node& n : m_nodes) {
        // Or, And and Not have no operands of their own; their terms are visited as separate nodes
        // of the same vector.
        if (n.kind != Node::Cmp && n.kind != Node::IsNull) continue;
        resolve(n.l);
        resolve(n.r);
        if (n.kind != Node::Cmp) continue;
        // The field's kind decides the conversion, whichever side it is on. Two fields are left to
        // compareCells().
        if (n.l.kind == Operand::FieldRef && n.r.kind != Operand::FieldRef && n.r.kind != Operand::Null)
            convertLiteral(n.r, store.col(n.l.col).kind);
        if (n.r.kind == Operand::FieldRef && n.l.kind != Operand::FieldRef && n.l.kind != Operand::Null)
            convertLiteral(n.l, store.col(n.r.col).kind);
    }
}

namespace {

using Node = FilterExpr::Node;

Tri eval(const std::vector<Node>& nodes, int i, const ColumnStore& store, int row) {
    const Node& n = nodes[size_t(i)];
    switch (n.kind) {
        case Node::Or:
        case Node::And: {
            // Unknown unless a term decides: true for OR, false for AND.
            const Tri decides = n.kind == Node::Or ? Tri::True : Tri::False;
            bool unknown = false;
            for (const int t : n.terms) {
                const Tri v = eval(nodes, t, store, row);
                // A deciding term settles the result even after an Unknown: Unknown OR True is
                // True, while Unknown OR False stays Unknown.
                if (v == decides) return v;
                unknown = unknown || v == Tri::Unknown;
            }
            return unknown ? Tri::Unknown : triNot(decides);
        }
        case Node::Not:
            return triNot(eval(nodes, n.a, store, row));
        case Node::IsNull: {
            const bool isNull = n.l.kind == Operand::Null ||
                                (n.l.kind == Operand::FieldRef && store.col(n.l.col).isNull(row));
            // IS NULL gives True or False, not Unknown; with negate set, a cell that is not null
            // gives True.
            return (isNull != n.negate) ? Tri::True : Tri::False;
        }
        case Node::Cmp: {
            const bool lNullLit = n.l.kind == Operand::Null, rNullLit = n.r.kind == Operand::Null;
            if (lNullLit || rNullLit) {
                // Equality with the NULL literal acts as a null test: "Nome = NULL" holds for a
                // null cell and "Nome <> NULL" for a filled one. With NULL on both sides the
                // initial true stands, and ordering against NULL is Unknown.
                bool isNull = true;
                if (!lNullLit) isNull = n.l.kind == Operand::FieldRef && store.col(n.l.col).isNull(row);
                if (!rNullLit) isNull = n.r.kind == Operand::FieldRef && store.col(n.r.col).isNull(row);
                if (n.op == CmpOp::Eq) return isNull ? Tri::True : Tri::False;
                if (n.op == CmpOp::Ne) return isNull ? Tri::False : Tri::True;
                return Tri::Unknown;
            }
            if (n.l.kind == Operand::FieldRef && n.r.kind == Operand::FieldRef) {
                const Column& a = store.col(n.l.col);
                const Column& b = store.col(n.r.col);
                if (a.isNull(row) || b.isNull(row)) return Tri::Unknown;
                const int c = compareCells(a, row, b);
                return c == 2 ? Tri::Unknown : fromCmp(c, n.op);
            }
            if (n.l.kind == Operand::FieldRef) {
                const Column& a = store.col(n.l.col);
                if (a.isNull(row)) return Tri::Unknown;
                return fromCmp(compareLiteral(a, row, n.r), n.op);
            }
            const Column& b = store.col(n.r.col);
            if (b.isNull(row)) return Tri::Unknown;
            // compareLiteral() wants the field first, so the operands are swapped and the operator
            // is mirrored to match.
            return fromCmp(compareLiteral(b, row, n.l), mirror(n.op));
        }
    }
    return Tri::Unknown;
}

}  // namespace

bool FilterExpr::matches(const ColumnStore& store, int row) const {
    // Unknown counts as no match, and so does an expression without a root.
    return m_root >= 0 && eval(m_nodes, m_root, store, row) == Tri::True;
}

}  // namespace ore::data
