// Layout files: reading them with the line of every key, and checking them before anything runs,
// so that a mistake in a file is told in the user's words instead of printing blanks.

#include "reportdesigner_p.h"

#include <data/errors.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace ore::report {

using ore::data::FieldKind;

// --- Parameters -----------------------------------------------------------------------------

void TReportParams::add(const QString& name) {
    // Names are kept in upper case and compared without case, so adding "Loja" after "LOJA"
    // changes nothing and the first place in the order stays. An empty name is dropped without an
    // error.
    if (!name.isEmpty() && !contains(name)) m_params.append(ReportParam(name.toUpper()));
}

bool TReportParams::contains(const QString& name) const {
    return find(name) != nullptr;
}

// The pointer leads into m_params itself, not to a copy, so it should not be held across a later
// add(). An unknown name gives nullptr, where ParamByName throws.
const ReportParam* TReportParams::find(const QString& name) const {
    for (const ReportParam& p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

// Returns the stored parameter by reference, so the caller can change it in place. Use contains()
// or find() first when a missing name is not an error.
ReportParam& TReportParams::ParamByName(const QString& name) {
    for (ReportParam& p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0) return p;
    throw ore::Error(QStringLiteral("Parâmetro %1 não encontrado.").arg(name));
}

// The order is that of add(); check() lists these names in its messages and draws its suggestions
// from them.
QStringList TReportParams::names() const {
    QStringList out;
    for (const ReportParam& p : m_params) out << p.name();
    return out;
}

namespace {

// --- JSON with positions --------------------------------------------------------------------

struct SyntaxError {
    // Both count from 1, as a text editor shows them; the column counts UTF-16 units, so a tab is
    // one column.
    int line;
    int column;
    QString what;
};

// QJsonDocument tells neither the line of a mistake nor where a key stands, and words its errors
// in English; this reader does both in Portuguese and keeps the line of every key.
class JsonReader {
public:
    // Lists and objects count together: 32 may be open at once and the 33rd is refused before
    // object() or array() is entered.
    static constexpr int kMaxDepth = 32;

    explicit JsonReader(const QString& text) : s(text) {}

    // Reads one object and lets nothing but white space follow it. The map is filled while
    // reading, so a failure leaves it with the keys met so far. The position, line count and scan
    // are not reset, so a reader serves for a single call.
    QJsonValue document(QHash<QString, int>& lines) {
        m_lines = &lines;
        skip();
        if (at >= s.size()) fail(QStringLiteral("o arquivo está vazio"));
        // value() would accept a list or a bare number as the root, but Checker::read needs an
        // object, so the root is tested here.
        if (s[at] != u'{') fail(QStringLiteral("a definição deve começar por '{'"));
        QJsonValue v = value(QString());
        skip();
        if (at < s.size()) fail(QStringLiteral("há texto depois do fim da definição"));
        return v;
    }

private:
    [[noreturn]] void fail(const QString& what) const {
        int line = 1;
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < at && i < s.size(); ++i)
            if (s[i] == u'\n') {
                ++line;
                lineStart = i + 1;
            }
        throw SyntaxError{line, int(at - lineStart) + 1, what};
    }

    // Counts on from where the last call stopped, so noting the line of the keys walks the text
    // once in all instead of once per key. This holds only while "at" never goes back behind
    // m_lineScan; the steps back elsewhere happen right before a failure, which ends the reading.
    int lineHere() const {
        for (; m_lineScan < at; ++m_lineScan)
            if (s[m_lineScan] == u'\n') ++m_lineCount;
        return m_lineCount;
    }

    // These four are the only white space JSON allows, so a comment or a non-breaking space in the
    // file ends up as an error in the caller.
    void skip() {
        while (at < s.size()) {
            const QChar c = s[at];
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')
                ++at;
            else
                break;
        }
    }

    // Picks the reader by the first character and leaves "at" just past the value. The path names
    // the value being read; object() and array() call back here with a longer one, and the
    // recursion is what the depth limit holds in check.
    QJsonValue value(const QString& path) {
        skip();
        if (at >= s.size()) fail(QStringLiteral("o arquivo termina antes do fim da definição"));
        const QChar c = s[at];
        if (c == u'{' || c == u'[') {
            // A layout nests a few levels; a file nested without end would only exhaust the stack.
            if (m_depth >= kMaxDepth)
                fail(QStringLiteral("listas e objetos aninhados em mais de %1 níveis").arg(kMaxDepth));
            // A failure skips the decrement below, which does not matter since it also ends the
            // reading.
            ++m_depth;
            QJsonValue v = c == u'{' ? object(path) : array(path);
            --m_depth;
            return v;
        }
        if (c == u'"') return string();
        if (c == u'-' || c.isDigit()) return number();
        // Only the beginning is compared: "truex" is read as true here, and the "x" left over is
        // then refused by the caller, which expects a comma or a closing bracket.
        for (const auto& [word, v] : {std::pair{QStringLiteral("true"), QJsonValue(true)},
                                      std::pair{QStringLiteral("false"), QJsonValue(false)},
                                      std::pair{QStringLiteral("null"), QJsonValue(QJsonValue::Null)}})
            if (QStringView(s).mid(at, word.size()) == word) {
                at += word.size();
                return v;
            }
        if (c == u'\'') fail(QStringLiteral("textos vão entre aspas duplas (\"), não simples"));
        fail(QStringLiteral("esperava um valor (texto entre aspas, número, true, false, lista ou objeto)"));
    }

    // Starts on the opening brace and returns with "at" past the closing one. The loop runs once
    // per key, and each turn either continues after a comma, returns at the brace or fails.
    QJsonValue object(const QString& path) {
        ++at;  // {
        QJsonObject o;
        skip();
        if (at < s.size() && s[at] == u'}') {
            ++at;
            return o;
        }
        for (;;) {
            skip();
            if (at >= s.size()) fail(QStringLiteral("o arquivo termina antes de fechar um objeto com '}'"));
            // The empty object has already returned above, so a closing brace at this point can
            // only come after a comma.
            if (s[at] == u'}') fail(QStringLiteral("vírgula sobrando antes de '}'"));
            // A decimal comma shows up here: in "largura": 12,5 the number ends at 12, the comma
            // is taken as the end of the pair, and the 5 stands where a key should be.
            if (s[at].isDigit())
                fail(
                    QStringLiteral("esperava o nome de uma chave entre aspas duplas; num número, as casas "
                                   "decimais vêm depois de um ponto (12.5), não de uma vírgula"));
            if (s[at] != u'"') fail(QStringLiteral("esperava o nome de uma chave entre aspas duplas"));
            // This is the line of the key, not of its value, which may begin further down.
            const int line = lineHere();
            const QString key = string().toString();
            // QJsonObject::insert would replace the first value without a word, so a repeated key
            // has to be caught before it. The comparison is exact, case included.
            if (o.contains(key)) fail(QStringLiteral("a chave \"%1\" aparece duas vezes").arg(key));
            skip();
            if (at >= s.size() || s[at] != u':')
                fail(QStringLiteral("esperava ':' depois de \"%1\"").arg(key));
            ++at;
            // Paths look like "grupo.linhaTotal.campo" or "colunas[2].largura". Checker::join and
            // ReportLayout::check build theirs in the same form, and ReportLayout::where finds the
            // line by that exact text, so the form must change in all of them together.
            const QString child = path.isEmpty() ? key : path + u'.' + key;
            m_lines->insert(child, line);
            o.insert(key, value(child));
            skip();
            if (at >= s.size()) fail(QStringLiteral("o arquivo termina antes de fechar um objeto com '}'"));
            if (s[at] == u',') {
                ++at;
                continue;
            }
            if (s[at] == u'}') {
                ++at;
                return o;
            }
            fail(QStringLiteral("esperava ',' ou '}'"));
        }
    }

    // Works as object() does, but the children are named by position, counted from 1: the first
    // element of "colunas" is "colunas[1]". The loops in Checker add 1 to their index to match.
    QJsonValue array(const QString& path) {
        ++at;  // [
        QJsonArray a;
        skip();
        if (at < s.size() && s[at] == u']') {
            ++at;
            return a;
        }
        for (;;) {
            skip();
            // The empty list returned above, so this bracket follows a comma.
            if (at < s.size() && s[at] == u']') fail(QStringLiteral("vírgula sobrando antes de ']'"));
            const QString child = path + u'[' + QString::number(a.size() + 1) + u']';
            // skip() has already moved to the element, so the line stored is where the element
            // starts.
            m_lines->insert(child, lineHere());
            a.append(value(child));
            skip();
            if (at >= s.size()) fail(QStringLiteral("o arquivo termina antes de fechar uma lista com ']'"));
            if (s[at] == u',') {
                ++at;
                continue;
            }
            if (s[at] == u']') {
                ++at;
                return a;
            }
            fail(QStringLiteral("esperava ',' ou ']'"));
        }
    }

    // Starts on the opening quote and returns with "at" past the closing one. It serves both
    // values and keys, which is why object() turns the result back into a QString.
    QJsonValue string() {
        ++at;  // "
        QString out;
        while (at < s.size()) {
            const QChar c = s[at++];
            if (c == u'"') return out;
            if (c == u'\n') {
                // The line break has been consumed; without the step back fail() would count it
                // and name the line after the one with the open text.
                --at;
                fail(QStringLiteral("texto sem as aspas de fechamento"));
            }
            if (c != u'\\') {
                out += c;
                continue;
            }
            // The file ends right after a backslash; the failure below the loop reports it.
            if (at >= s.size()) break;
            const QChar e = s[at++];
            switch (e.unicode()) {
                case '"':
                    out += u'"';
                    break;
                case '\\':
                    out += u'\\';
                    break;
                case '/':
                    out += u'/';
                    break;
                case 'b':
                    out += u'\b';
                    break;
                case 'f':
                    out += u'\f';
                    break;
                case 'n':
                    out += u'\n';
                    break;
                case 'r':
                    out += u'\r';
                    break;
                case 't':
                    out += u'\t';
                    break;
                case 'u': {
                    bool ok = false;
                    const uint code = QStringView(s).mid(at, 4).toUInt(&ok, 16);
                    if (!ok || at + 4 > s.size()) {
                        // Puts the reported column on the "u" instead of the character after it;
                        // the default case does the same for an unknown escape.
                        --at;
                        fail(QStringLiteral("\\u deve ser seguido de quatro dígitos hexadecimais"));
                    }
                    at += 4;
                    out += QChar(char16_t(code));
                    break;
                }
                default:
                    at -= 1;
                    fail(QStringLiteral("sequência de escape inválida \\%1").arg(e));
            }
        }
        fail(QStringLiteral("texto sem as aspas de fechamento"));
    }

    // The pattern is JSON's own grammar for numbers, anchored at "at" so that it cannot match a
    // number further on. "at" moves only after both checks, so an error points to the start of the
    // number.
    QJsonValue number() {
        static const QRegularExpression re(QStringLiteral("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?"));
        const auto m =
            re.match(s, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) fail(QStringLiteral("número inválido"));
        const qsizetype end = m.capturedEnd();
        // The pattern may stop early on a malformed number, so what follows is looked at: "007"
        // matches only "0", "1.234.567" only "1.234" and "12." only "12", and all three are
        // refused here. A comma is let through, being a legal separator.
        if (end < s.size() && (s[end].isLetterOrNumber() || s[end] == u'.'))
            fail(QStringLiteral("número inválido (use o ponto como separador decimal)"));
        const double v = m.captured(0).toDouble();
        at = end;
        return v;
    }

    // A reference, not a copy: the text given to the constructor must outlive the reader.
    const QString& s;
    qsizetype at = 0;
    // Memory of lineHere(): how far the text has been scanned and the line reached there. They are
    // mutable because lineHere() is const.
    mutable qsizetype m_lineScan = 0;
    mutable int m_lineCount = 1;
    // The caller's map, set by document() before anything is read.
    QHash<QString, int>* m_lines = nullptr;
    int m_depth = 0;
};

// --- Checking -------------------------------------------------------------------------------

int distance(const QString& a, const QString& b) {
    // Counts the single-letter insertions, removals and replacements that turn one name into the
    // other, ignoring case. Two rows are enough: prev[j] is the cost from the first i-1 letters of
    // a to the first j of b. "largra" to "largura" is 1; "tiutlo" to "titulo" is 2, as swapped
    // letters count as two replacements.
    QVector<int> prev(b.size() + 1), cur(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j) prev[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (int j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1,
                               prev[j - 1] + (a[i - 1].toLower() == b[j - 1].toLower() ? 0 : 1)});
        // The finished row becomes prev, so the answer is read from prev after the loop, also when
        // a is empty and the loop never runs.
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// " (quis dizer "X"?)" when a known name is a slip of the finger away.
QString suggestion(const QString& name, const QStringList& known) {
    QString best;
    // Starting at 3 with a strict comparison lets through only names at most 2 changes away, and
    // on a tie keeps the one that comes first in the list. With nothing near the result is empty,
    // so callers can append it to a message as it is.
    int bestD = 3;
    for (const QString& k : known) {
        const int d = distance(name, k);
        if (d < bestD) {
            bestD = d;
            best = k;
        }
    }
    return best.isEmpty() ? QString() : QStringLiteral(" (quis dizer \"%1\"?)").arg(best);
}

const QRegularExpression& placeholderRe() {
    // Matches the innermost braces only. "{}" matches with an empty name, which check() then
    // refuses as not being an identifier; an opening brace that is never closed is plain text.
    static const QRegularExpression re(QStringLiteral("\\{([^{}]*)\\}"));
    return re;
}

const QRegularExpression& identifierRe() {
    // Unaccented letters only, and no digit in front: "VALOR_2" passes, "2VALOR" and "PREÇO" do
    // not.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re;
}

// Turns the JSON tree into a ReportLayout and stops at the first mistake by throwing. Rules that
// the file alone can settle are in read(); those that need the real fields and parameters are in
// ReportLayout::check, which borrows fail() from here. The layout is held by reference and needs
// its file and lines set beforehand, since fail() builds the message from them.
class Checker {
public:
    explicit Checker(ReportLayout& l) : m_l(l) {}

    [[noreturn]] void fail(const QString& path, const QString& what) const {
        throw ore::Error(QStringLiteral("O relatório %1 tem um erro %2: %3.")
                             .arg(QFileInfo(m_l.file).fileName(), m_l.where(path), what));
    }

    // Refusing unknown keys is what makes a misspelt optional key visible; otherwise the default
    // would be used without a word. QJsonObject goes through its keys in sorted order, so with
    // several unknown keys the first one told need not be the first in the file.
    void keys(const QJsonObject& o, const QString& path, const QStringList& known) const {
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!known.contains(it.key()))
                fail(join(path, it.key()), QStringLiteral("a chave \"%1\" não é conhecida%2")
                                               .arg(it.key(), suggestion(it.key(), known)));
    }

    static QString join(const QString& path, const QString& key) {
        return path.isEmpty() ? key : path + u'.' + key;
    }

    // Only an absent key gives the default; an explicit null is not a string and is refused. A
    // missing required key is reported at the object around it, as the key itself has no line. The
    // text comes back untrimmed, so callers trim where spaces must not count.
    QString text(const QJsonObject& o, const QString& path, const QString& key, const QString& def = {},
                 bool required = false) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) {
            if (required) fail(path, QStringLiteral("falta a chave \"%1\"").arg(key));
            return def;
        }
        if (!v.isString())
            fail(join(path, key), QStringLiteral("\"%1\" deve ser um texto entre aspas").arg(key));
        if (required && v.toString().trimmed().isEmpty())
            fail(join(path, key), QStringLiteral("\"%1\" não pode ficar vazio").arg(key));
        return v.toString();
    }

    // Used for keys of the root, so the key is also the path. One text is split at its line
    // breaks: "a\nb" gives two lines, the same as the list ["a", "b"], and an empty text gives one
    // empty line, not none.
    QStringList lines(const QJsonObject& o, const QString& key) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return {};
        if (v.isString()) return v.toString().split(u'\n');
        if (!v.isArray())
            fail(key, QStringLiteral("\"%1\" deve ser um texto ou uma lista de textos").arg(key));
        QStringList out;
        const QJsonArray a = v.toArray();
        for (int i = 0; i < a.size(); ++i) {
            if (!a[i].isString())
                fail(QStringLiteral("%1[%2]").arg(key).arg(i + 1),
                     QStringLiteral("cada linha de \"%1\" deve ser um texto entre aspas").arg(key));
            out << a[i].toString();
        }
        return out;
    }

    // An absent key and an empty object both come back empty; a caller that must tell them apart
    // tests the key for undefined, as read() does for "grupo".
    QJsonObject object(const QJsonObject& o, const QString& path, const QString& key) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return {};
        if (!v.isObject())
            fail(join(path, key), QStringLiteral("\"%1\" deve ser um objeto { ... }").arg(key));
        return v.toObject();
    }

    QJsonArray array(const QJsonObject& o, const QString& key) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return {};
        if (!v.isArray()) fail(key, QStringLiteral("\"%1\" deve ser uma lista [ ... ]").arg(key));
        return v.toArray();
    }

    bool flag(const QJsonObject& o, const QString& path, const QString& key, bool def) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return def;
        if (!v.isBool()) fail(join(path, key), QStringLiteral("\"%1\" deve ser true ou false").arg(key));
        return v.toBool();
    }

    // The first option is the default for an absent key, so the order of the list matters, and the
    // options must be in lower case because the value is lowered before the comparison. " Paisagem
    // " is accepted as "paisagem"; an empty text is not taken as the default and fails. The
    // message quotes the value as the user wrote it.
    QString choice(const QJsonObject& o, const QString& path, const QString& key, const QStringList& options,
                   const QString& what) const {
        const QString v = text(o, path, key, options.first()).trimmed().toLower();
        if (!options.contains(v))
            fail(join(path, key),
                 QStringLiteral("\"%1\" não é %2; use %3")
                     .arg(o.value(key).toString(), what, options.join(QStringLiteral(", "))));
        return v;
    }

    void name(const QString& path, const QString& value, const QString& what) const {
        if (!identifierRe().match(value).hasMatch())
            fail(path, QStringLiteral("\"%1\" não é um nome de %2 (letras, dígitos e _)").arg(value, what));
    }

    // Appends to the lists of the layout, so it expects a fresh one. Names of fields and
    // parameters are trimmed and put in upper case on the way in, so later comparisons need not
    // think of case. The source of the data is settled first because the rules for "campos" depend
    // on it.
    void read(const QJsonObject& o) {
        keys(o, {},
             {QStringLiteral("titulo"), QStringLiteral("subtitulo"), QStringLiteral("orientacao"),
              QStringLiteral("consulta"), QStringLiteral("campos"), QStringLiteral("fonte"),
              QStringLiteral("parametros"), QStringLiteral("filtro"), QStringLiteral("grupo"),
              QStringLiteral("colunas")});
        // Without a title the file name stands in, minus its last extension: "vendas.mes.json"
        // gives "vendas.mes".
        m_l.title = text(o, {}, QStringLiteral("titulo"), QFileInfo(m_l.file).completeBaseName());
        m_l.subtitle = lines(o, QStringLiteral("subtitulo"));
        m_l.landscape = choice(o, {}, QStringLiteral("orientacao"),
                               {QStringLiteral("retrato"), QStringLiteral("paisagem")},
                               QStringLiteral("uma orientação")) == QLatin1String("paisagem");
        m_l.sql = lines(o, QStringLiteral("consulta"));
        m_l.source = text(o, {}, QStringLiteral("fonte")).trimmed();
        // The lines are joined before trimming, so a query made of blank lines counts as no query.
        const bool hasSql = !m_l.sql.join(QString()).trimmed().isEmpty();
        if (hasSql && !m_l.source.isEmpty())
            fail(QStringLiteral("fonte"), QStringLiteral("use \"consulta\" ou \"fonte\", não as duas"));
        if (!hasSql && m_l.source.isEmpty())
            fail({}, QStringLiteral("falta \"consulta\" (SQL) ou \"fonte\" (dados da tela)"));

        const QJsonArray campos = array(o, QStringLiteral("campos"));
        if (!hasSql && !campos.isEmpty())
            fail(QStringLiteral("campos"),
                 QStringLiteral("\"campos\" descreve as colunas de uma consulta; com \"fonte\" os campos "
                                "são os dos dados da tela"));
        // Told at "consulta", which is known to be in the file here, while "campos" may be absent
        // and have no line.
        if (hasSql && campos.isEmpty())
            fail(QStringLiteral("consulta"),
                 QStringLiteral("falta \"campos\", as colunas que a consulta lê"));
        QSet<QString> seen;
        for (int i = 0; i < campos.size(); ++i) {
            const QString path = QStringLiteral("campos[%1]").arg(i + 1);
            if (!campos[i].isObject()) fail(path, QStringLiteral("cada campo deve ser um objeto { ... }"));
            const QJsonObject f = campos[i].toObject();
            keys(f, path, {QStringLiteral("nome"), QStringLiteral("tipo"), QStringLiteral("tamanho")});
            ReportField field;
            // Upper case comes before the test for repeats, so "nome" and "NOME" are the same
            // field and the second is refused.
            field.name = text(f, path, QStringLiteral("nome"), {}, true).trimmed().toUpper();
            name(join(path, QStringLiteral("nome")), field.name, QStringLiteral("campo"));
            if (seen.contains(field.name))
                fail(join(path, QStringLiteral("nome")),
                     QStringLiteral("o campo \"%1\" aparece duas vezes").arg(field.name));
            seen << field.name;
            // The layout's own word is kept, which lets toJson() write it back;
            // ReportField::fieldKind translates it when the type is needed.
            field.kind = choice(f, path, QStringLiteral("tipo"),
                                {QStringLiteral("texto"), QStringLiteral("numero"), QStringLiteral("inteiro"),
                                 QStringLiteral("data")},
                                QStringLiteral("um tipo conhecido"));
            const QJsonValue size = f.value(QStringLiteral("tamanho"));
            if (!size.isUndefined()) {
                // JSON numbers arrive as double, so 10.5 has to be refused by comparing with its
                // floor before toInt() is used. Zero is accepted, and toJson() leaves it out when
                // writing.
                if (!size.isDouble() || size.toDouble() != std::floor(size.toDouble()) ||
                    size.toDouble() < 0 || size.toDouble() > 4000)
                    fail(join(path, QStringLiteral("tamanho")),
                         QStringLiteral("\"tamanho\" deve ser um número inteiro de 0 a 4000"));
                field.size = size.toInt();
            }
            m_l.fields.append(field);
        }

        const QJsonArray params = array(o, QStringLiteral("parametros"));
        for (int i = 0; i < params.size(); ++i) {
            const QString path = QStringLiteral("parametros[%1]").arg(i + 1);
            if (!params[i].isString())
                fail(path, QStringLiteral("cada parâmetro deve ser um texto entre aspas"));
            // A repeated name is not refused here; TReportParams::add merges it when parameters()
            // builds the list.
            name(path, params[i].toString().trimmed(), QStringLiteral("parâmetro"));
            m_l.params << params[i].toString().trimmed().toUpper();
        }

        const QJsonObject filtro = object(o, {}, QStringLiteral("filtro"));
        // The keys are field names chosen by the user, so there is no fixed list to hold them
        // against. Only the shape is tested here; check() tells whether the field and the
        // parameter exist.
        for (auto it = filtro.begin(); it != filtro.end(); ++it) {
            const QString path = join(QStringLiteral("filtro"), it.key());
            if (!it.value().isString())
                fail(path,
                     QStringLiteral("o filtro de um campo deve ser o nome de um parâmetro, entre aspas"));
            m_l.filter.insert(it.key().trimmed().toUpper(), it.value().toString().trimmed().toUpper());
        }

        const QJsonObject grupo = object(o, {}, QStringLiteral("grupo"));
        // Presence is asked of the root, because object() gives the same empty result for an
        // absent group and for "grupo": {}. The latter must come in here and fail for lack of
        // "campo". "linhaTotal" is treated the same way below.
        if (!o.value(QStringLiteral("grupo")).isUndefined()) {
            const QString g = QStringLiteral("grupo");
            keys(grupo, g,
                 {QStringLiteral("campo"), QStringLiteral("cabecalho"), QStringLiteral("linhaTotal")});
            m_l.groupField = text(grupo, g, QStringLiteral("campo"), {}, true).trimmed().toUpper();
            m_l.groupHeader = text(grupo, g, QStringLiteral("cabecalho"));
            const QJsonObject linha = object(grupo, g, QStringLiteral("linhaTotal"));
            if (!grupo.value(QStringLiteral("linhaTotal")).isUndefined()) {
                const QString lt = QStringLiteral("grupo.linhaTotal");
                keys(linha, lt, {QStringLiteral("campo"), QStringLiteral("valor")});
                m_l.totalRowField = text(linha, lt, QStringLiteral("campo"), {}, true).trimmed().toUpper();
                // Unlike the names around it, this is a value, so its case is kept.
                m_l.totalRowValue = text(linha, lt, QStringLiteral("valor"), {}, true).trimmed();
            }
        }

        const QJsonArray colunas = array(o, QStringLiteral("colunas"));
        if (colunas.isEmpty()) fail(QStringLiteral("colunas"), QStringLiteral("o relatório não tem colunas"));
        for (int i = 0; i < colunas.size(); ++i) {
            const QString path = QStringLiteral("colunas[%1]").arg(i + 1);
            if (!colunas[i].isObject()) fail(path, QStringLiteral("cada coluna deve ser um objeto { ... }"));
            const QJsonObject c = colunas[i].toObject();
            keys(c, path,
                 {QStringLiteral("campo"), QStringLiteral("titulo"), QStringLiteral("largura"),
                  QStringLiteral("formato"), QStringLiteral("mascara"), QStringLiteral("mascaraPessoa"),
                  QStringLiteral("alinhamento"), QStringLiteral("total"), QStringLiteral("textos"),
                  QStringLiteral("quebra")});
            ReportColumn col;
            col.field = text(c, path, QStringLiteral("campo"), {}, true).trimmed().toUpper();
            // An absent title falls back to the field name in upper case; a title written as ""
            // stays empty.
            col.title = text(c, path, QStringLiteral("titulo"), col.field);
            const QJsonValue w = c.value(QStringLiteral("largura"));
            // An absent width leaves whatever ReportColumn starts with. A width in quotes, such as
            // "20", is refused instead of converted.
            if (!w.isUndefined()) {
                if (!w.isDouble())
                    fail(join(path, QStringLiteral("largura")),
                         QStringLiteral("\"largura\" deve ser um número"));
                if (w.toDouble() < 1 || w.toDouble() > 100)
                    fail(join(path, QStringLiteral("largura")),
                         QStringLiteral("a largura deve estar entre 1 e 100 (é a parte da linha que a coluna "
                                        "ocupa); está %1")
                             .arg(w.toDouble()));
                col.width = w.toDouble();
            }
            col.format = text(c, path, QStringLiteral("formato")).trimmed();
            // Not trimmed, unlike the format above: spaces at either end of a mask are kept.
            col.mask = text(c, path, QStringLiteral("mascara"));
            // This holds the name of another field, hence the upper case; check() verifies that
            // the field exists.
            col.maskByPersonType = text(c, path, QStringLiteral("mascaraPessoa")).trimmed().toUpper();
            const QString a =
                choice(c, path, QStringLiteral("alinhamento"),
                       {QStringLiteral("esquerda"), QStringLiteral("centro"), QStringLiteral("direita")},
                       QStringLiteral("um alinhamento"));
            col.alignment = a == QLatin1String("direita")  ? Qt::AlignRight
                            : a == QLatin1String("centro") ? Qt::AlignHCenter
                                                           : Qt::AlignLeft;
            // The defaults here, no total and wrapping on, are the ones toJson() relies on when it
            // leaves these keys out. The same goes for the first alignment above.
            col.total = flag(c, path, QStringLiteral("total"), false);
            col.wrap = flag(c, path, QStringLiteral("quebra"), true);
            const QJsonObject textos = object(c, path, QStringLiteral("textos"));
            for (auto it = textos.begin(); it != textos.end(); ++it) {
                if (!it.value().isString())
                    fail(join(join(path, QStringLiteral("textos")), it.key()),
                         QStringLiteral("o texto de um código deve estar entre aspas"));
                // The codes are trimmed but keep their case, so "a" and "A" are two entries; the
                // texts are kept as written.
                col.texts.insert(it.key().trimmed(), it.value().toString());
            }
            m_l.columns.append(col);
        }
    }

    ReportLayout& m_l;
};

bool numberFormat(const QString& f) {
    // Before the point, digits and commas in any order, but ending in # or 0: "#,##0.00" and "0"
    // pass, while "0," and "0." do not. There is no place for a semicolon, so a format with a
    // separate section for negative numbers is refused.
    static const QRegularExpression re(QStringLiteral("^[#0,]*[#0](\\.[0#]+)?$"));
    return re.match(f).hasMatch();
}

// A date or time format of Qt's letters; "" when fine, else what is wrong with it.
QString dateFormatProblem(const QString& f) {
    // A run must be one of these whole, case included, so "yyy" is refused. Words inside quotes
    // get no special treatment: "d 'de' MMMM" fails at the "e".
    static const QStringList runs{QStringLiteral("d"),    QStringLiteral("dd"),   QStringLiteral("ddd"),
                                  QStringLiteral("dddd"), QStringLiteral("M"),    QStringLiteral("MM"),
                                  QStringLiteral("MMM"),  QStringLiteral("MMMM"), QStringLiteral("yy"),
                                  QStringLiteral("yyyy"), QStringLiteral("H"),    QStringLiteral("HH"),
                                  QStringLiteral("h"),    QStringLiteral("hh"),   QStringLiteral("m"),
                                  QStringLiteral("mm"),   QStringLiteral("s"),    QStringLiteral("ss")};
    bool hours = false, minutes = false, any = false;
    // The header has no step on purpose: separators move i by one and a run moves it to the run's
    // end.
    for (qsizetype i = 0; i < f.size();) {
        if (!f[i].isLetter()) {
            ++i;
            continue;
        }
        // Extends over equal letters only, so "ddMMyyyy" splits into dd, MM and yyyy without any
        // separator.
        qsizetype j = i;
        while (j < f.size() && f[j] == f[i]) ++j;
        const QString run = f.mid(i, j - i);
        if (!runs.contains(run))
            return QStringLiteral("\"%1\" não é parte de um formato de data (use dd, MM, yyyy, HH, mm, ss)")
                .arg(run);
        hours |= run.startsWith(u'H') || run.startsWith(u'h');
        minutes |= run.startsWith(u'm');
        any = true;
        i = j;
    }
    if (!any) return QStringLiteral("o formato não tem dia, mês, ano nem hora");
    // Catches "dd/mm/yyyy", where minutes were written in place of the month. The test asks for
    // hours next to minutes, so "HH:mm" passes and a bare "mm:ss" is refused as well.
    if (minutes && !hours) return QStringLiteral("\"mm\" são os minutos; o mês é \"MM\"");
    return {};
}

}  // namespace

// --- Layouts --------------------------------------------------------------------------------

FieldKind fieldKindOf(const QString& layoutKind) {
    // "texto" and any other word fall through to String; a layout that went through Checker::read
    // can only hold one of the four known words.
    const QString k = layoutKind.trimmed().toLower();
    if (k == QLatin1String("numero")) return FieldKind::Float;
    if (k == QLatin1String("inteiro")) return FieldKind::Integer;
    if (k == QLatin1String("data")) return FieldKind::DateTime;
    return FieldKind::String;
}

FieldKind ReportField::fieldKind() const {
    return fieldKindOf(kind);
}

int formatDecimals(const QString& format) {
    // Only the part before the first semicolon counts, and in it both 0 and # after the point:
    // "#,##0.00" gives 2, "0.0#" gives 2 and "#,##0" gives 0.
    const QString first = format.section(u';', 0, 0);
    const qsizetype point = first.indexOf(u'.');
    if (point < 0) return 0;
    int n = 0;
    for (qsizetype i = point + 1; i < first.size(); ++i)
        if (first[i] == u'0' || first[i] == u'#') ++n;
    return n;
}

// Looks for the path and, when the file has no such key, climbs to the nearest one around it that
// has a line. For a missing "colunas[2].campo" the line is that of "colunas[2]", while the message
// still shows the full path. When nothing is found the path is told without a line, and an empty
// path means the file as a whole.
QString ReportLayout::where(const QString& path) const {
    QString p = path;
    while (!p.isEmpty() && !lines.contains(p)) {
        const qsizetype cut = std::max(p.lastIndexOf(u'.'), p.lastIndexOf(u'['));
        p = cut > 0 ? p.left(cut) : QString();
    }
    if (p.isEmpty()) return path.isEmpty() ? QStringLiteral("no arquivo") : QStringLiteral("em %1").arg(path);
    return QStringLiteral("na linha %1 (%2)").arg(lines.value(p)).arg(path);
}

ReportLayout ReportLayout::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ore::Error(
            QStringLiteral("Não foi possível ler o relatório %1.").arg(QDir::toNativeSeparators(path)));
    // The bytes go on undecoded, since parse() does the UTF-8 check itself.
    return parse(file.readAll(), path);
}

// The path is not opened here; it only names the file in messages and supplies the default title.
// A layout that comes back has the right shape, but its fields and parameters still have to be
// held against the real ones by check().
ReportLayout ReportLayout::parse(const QByteArray& bytes, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work when the result becomes a QString, so hasError() must be asked
    // after this line and not before.
    QString text = utf8(bytes);
    if (utf8.hasError())
        throw ore::Error(
            QStringLiteral("O relatório %1 não é um arquivo de definição válido: o texto não está "
                           "em UTF-8.")
                .arg(name));
    // A byte order mark left in place would be taken for the first character and fail the test for
    // the opening brace.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    ReportLayout l;
    l.file = path;
    QJsonValue doc;
    try {
        // Fills l.lines together with the document; the Checker below needs them to tell the line
        // of a mistake.
        doc = JsonReader(text).document(l.lines);
    } catch (const SyntaxError& e) {
        throw ore::Error(QStringLiteral("O relatório %1 não é um arquivo de definição válido: linha %2, "
                                        "coluna %3: %4.")
                             .arg(name)
                             .arg(e.line)
                             .arg(e.column)
                             .arg(e.what));
    }
    Checker(l).read(doc.toObject());
    return l;
}

// The second stage, once the real fields and parameters are known; it changes nothing and throws
// at the first mistake. The lookup in data is exact and the layout's names are in upper case, so
// the keys of data must be too. Parameters are compared without case.
void ReportLayout::check(const QHash<QString, FieldKind>& data, const TReportParams& ps) const {
    // Checker takes a layout it may change, and this method is const, so it gets a copy. Only its
    // fail() is used, for which the copy carries the file name and the lines.
    ReportLayout copy = *this;
    const Checker c(copy);
    const QStringList known = data.keys();
    // Besides refusing an unknown field it returns the field's kind, which the columns need below;
    // the other callers ignore it.
    auto field = [&](const QString& path, const QString& name) {
        if (!data.contains(name))
            c.fail(path, QStringLiteral("o campo \"%1\" não existe nos dados do relatório%2")
                             .arg(name, suggestion(name, known)));
        return data.value(name);
    };
    auto param = [&](const QString& path, const QString& name) {
        if (!ps.contains(name))
            c.fail(path, QStringLiteral("\"%1\" não é parâmetro do relatório%2; os parâmetros são: %3")
                             .arg(name, suggestion(name, ps.names()), ps.names().join(QStringLiteral(", "))));
    };
    // Goes through the {NAME} marks of one text. The flag tells whether fields are allowed too: a
    // group header may name both, a subtitle only parameters. Names are put in upper case first,
    // so {loja} and {LOJA} are the same.
    auto placeholders = [&](const QString& path, const QString& text, bool fields) {
        for (auto it = placeholderRe().globalMatch(text); it.hasNext();) {
            const QString name = it.next().captured(1).trimmed().toUpper();
            if (!identifierRe().match(name).hasMatch())
                c.fail(path, QStringLiteral("\"{%1}\" não é o nome de um campo ou parâmetro").arg(name));
            if (fields && data.contains(name)) continue;
            if (ps.contains(name)) continue;
            c.fail(path, fields ? QStringLiteral("{%1} não é campo nem parâmetro do relatório%2")
                                      .arg(name, suggestion(name, known + ps.names()))
                                : QStringLiteral("{%1} não é parâmetro do relatório%2")
                                      .arg(name, suggestion(name, ps.names())));
        }
    };

    // A subtitle written as one text has no "subtitulo[1]" among the lines, so the presence of
    // that key tells the two spellings apart. A text split at its line breaks still gets numbered
    // paths, and where() climbs from those to "subtitulo".
    for (int i = 0; i < subtitle.size(); ++i)
        placeholders(subtitle.size() == 1 && !lines.contains(QStringLiteral("subtitulo[1]"))
                         ? QStringLiteral("subtitulo")
                         : QStringLiteral("subtitulo[%1]").arg(i + 1),
                     subtitle[i], false);
    for (auto it = filter.begin(); it != filter.end(); ++it) {
        // The key is in upper case by now, while the lines keep the user's spelling; for a field
        // written in lower case, where() climbs and gives the line of "filtro".
        const QString path = QStringLiteral("filtro.") + it.key();
        field(path, it.key());
        param(path, it.value());
    }
    // Checker::read demands "campo" in every group, so an empty field here means there is no group
    // and no header to look at.
    if (!groupField.isEmpty()) {
        field(QStringLiteral("grupo.campo"), groupField);
        placeholders(QStringLiteral("grupo.cabecalho"), groupHeader, true);
        if (!totalRowField.isEmpty()) field(QStringLiteral("grupo.linhaTotal.campo"), totalRowField);
    }
    for (int i = 0; i < columns.size(); ++i) {
        const ReportColumn& col = columns[i];
        const QString path = QStringLiteral("colunas[%1]").arg(i + 1);
        const FieldKind kind = field(path + QStringLiteral(".campo"), col.field);
        const bool number = kind == FieldKind::Float || kind == FieldKind::Integer;
        const QString fpath = path + QStringLiteral(".formato");
        // What a format means depends on the kind of the field: a number pattern, a date pattern,
        // or nothing at all for a text. An empty format is left alone here, but see the rule for
        // totals below.
        if (!col.format.isEmpty()) {
            if (number && !numberFormat(col.format))
                c.fail(fpath,
                       QStringLiteral("\"%1\" não é um formato de número; use, por exemplo, \"#,##0.00\" "
                                      "(o ponto separa as casas decimais, a vírgula os milhares)")
                           .arg(col.format));
            if (kind == FieldKind::DateTime) {
                const QString problem = dateFormatProblem(col.format);
                if (!problem.isEmpty()) c.fail(fpath, problem);
            }
            if (!number && kind != FieldKind::DateTime)
                c.fail(fpath, QStringLiteral("o campo \"%1\" é um texto, que não tem formato; para "
                                             "pontos e traços use \"mascara\"")
                                  .arg(col.field));
        }
        if (col.total && !number)
            c.fail(path + QStringLiteral(".total"),
                   QStringLiteral("só campos de número somam; \"%1\" não é de número").arg(col.field));
        // Without a format there is no number of decimals to round to. Two values of 10.004 print
        // as 10.00 each with "0.00", yet their raw sum would print as 20.01. Integer columns have
        // no decimals and are exempt.
        if (col.total && kind == FieldKind::Float && col.format.isEmpty())
            c.fail(path + QStringLiteral(".total"),
                   QStringLiteral("uma coluna somada precisa de \"formato\" (por exemplo \"#,##0.00\"), "
                                  "para que o total some os valores como impressos"));
        if (!col.maskByPersonType.isEmpty())
            field(path + QStringLiteral(".mascaraPessoa"), col.maskByPersonType);
    }
}

// The reverse of Checker::read, with the same keys: most values equal to the default are left out,
// and what read() demands is written. The file path and the line numbers are not part of it.
QJsonObject ReportLayout::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("titulo"), title);
    // One line goes out as a plain text and several as a list; Checker::lines takes both forms.
    if (subtitle.size() == 1)
        o.insert(QStringLiteral("subtitulo"), subtitle.first());
    else if (!subtitle.isEmpty())
        o.insert(QStringLiteral("subtitulo"), QJsonArray::fromStringList(subtitle));
    o.insert(QStringLiteral("orientacao"),
             landscape ? QStringLiteral("paisagem") : QStringLiteral("retrato"));
    if (!sql.isEmpty()) o.insert(QStringLiteral("consulta"), QJsonArray::fromStringList(sql));
    if (!source.isEmpty()) o.insert(QStringLiteral("fonte"), source);
    if (!fields.isEmpty()) {
        QJsonArray a;
        for (const ReportField& f : fields) {
            QJsonObject fo{{QStringLiteral("nome"), f.name}, {QStringLiteral("tipo"), f.kind}};
            if (f.size > 0) fo.insert(QStringLiteral("tamanho"), f.size);
            a.append(fo);
        }
        o.insert(QStringLiteral("campos"), a);
    }
    if (!params.isEmpty()) o.insert(QStringLiteral("parametros"), QJsonArray::fromStringList(params));
    if (!filter.isEmpty()) {
        QJsonObject f;
        for (auto it = filter.begin(); it != filter.end(); ++it) f.insert(it.key(), it.value());
        o.insert(QStringLiteral("filtro"), f);
    }
    // A group without a field would be refused on reading, so the header and the total row are
    // written only along with it.
    if (!groupField.isEmpty()) {
        QJsonObject g{{QStringLiteral("campo"), groupField}};
        if (!groupHeader.isEmpty()) g.insert(QStringLiteral("cabecalho"), groupHeader);
        // Both keys go out together because read() requires the two of them.
        if (!totalRowField.isEmpty())
            g.insert(QStringLiteral("linhaTotal"), QJsonObject{{QStringLiteral("campo"), totalRowField},
                                                               {QStringLiteral("valor"), totalRowValue}});
        o.insert(QStringLiteral("grupo"), g);
    }
    QJsonArray cols;
    for (const ReportColumn& c : columns) {
        QJsonObject co{{QStringLiteral("campo"), c.field},
                       {QStringLiteral("titulo"), c.title},
                       {QStringLiteral("largura"), c.width}};
        if (!c.format.isEmpty()) co.insert(QStringLiteral("formato"), c.format);
        if (!c.mask.isEmpty()) co.insert(QStringLiteral("mascara"), c.mask);
        if (!c.maskByPersonType.isEmpty()) co.insert(QStringLiteral("mascaraPessoa"), c.maskByPersonType);
        // Tests single bits, so a vertical flag set beside them does not get in the way. Left is
        // the default of read() and is not written.
        if (c.alignment & Qt::AlignRight)
            co.insert(QStringLiteral("alinhamento"), QStringLiteral("direita"));
        else if (c.alignment & Qt::AlignHCenter)
            co.insert(QStringLiteral("alinhamento"), QStringLiteral("centro"));
        if (c.total) co.insert(QStringLiteral("total"), true);
        // Wrapping is on by default, so only false is worth writing.
        if (!c.wrap) co.insert(QStringLiteral("quebra"), false);
        if (!c.texts.isEmpty()) {
            QJsonObject t;
            for (auto it = c.texts.begin(); it != c.texts.end(); ++it) t.insert(it.key(), it.value());
            co.insert(QStringLiteral("textos"), t);
        }
        cols.append(co);
    }
    o.insert(QStringLiteral("colunas"), cols);
    return o;
}

// The query's parameters come first, in the order the host gives them, then those declared in the
// layout; add() drops repeats whatever their case. With INICIO and FIM in the query and FIM and
// LOJA declared, the result is INICIO, FIM, LOJA. Without a query the host is not asked.
TReportParams ReportLayout::parameters(ReportHost& host) const {
    TReportParams p;
    if (!sql.isEmpty())
        for (const QString& n : host.queryParameters(sql)) p.add(n);
    for (const QString& n : params) p.add(n);
    return p;
}

}  // namespace ore::report
