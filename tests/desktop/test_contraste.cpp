// Text that reads, in the light colour scheme and in a dark one (qt6ct's "darker", as a user of a
// dark desktop sets it): on pictures of the screen as shown, every label, field and list cell looked
// at has a contrast of at least 4.5:1 with what is behind it (WCAG 2.1, normal text). The branch
// panel, the lists (a row short of stock among them), the filter and the report screen.
#include "desktop.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace ore::desktop {
namespace {

struct Scheme {
    const char* name;
    const char* colours;  // qt6ct's colour scheme; none: Qt's own light colours
};
ORE_DESKTOP_CASE_PRINTS(Scheme)

const Scheme kSchemes[] = {
    {"claro", nullptr},
    {"escuro", "/usr/share/qt6ct/colors/darker.conf"},
};

// WCAG 2.1's relative luminance and contrast ratio, written here again from the definition so that
// the check does not lean on the code it checks.
double luminance(QRgb c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}
double ratio(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text inside a rectangle: its background is the colour most of it has; its
// text, the colour farthest from that among those of a few pixels at least (the cores of the
// glyphs; their smoothed edges lie between). 1 when nothing is written there.
double textContrast(const QImage& screen, const Rect& r, int frame) {
    QHash<QRgb, int> counts;
    // Inside the frame of a field or a cell.
    for (int y = r.y + frame; y < r.y + r.h - frame; ++y)
        for (int x = r.x + frame; x < r.x + r.w - frame; ++x)
            if (screen.valid(x, y)) ++counts[screen.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() >= 3) best = std::max(best, ratio(it.key(), background));
    return best;
}

class Contrast : public DesktopTestOf<std::tuple<Wm, Scheme>> {
protected:
    const Scheme& scheme() const { return std::get<1>(GetParam()); }
    void prepare(Desktop& desk) override {
        if (!scheme().colours) return;
        const QString dir = desk.folder() + QStringLiteral("/xdg_config_home/qt6ct");
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/qt6ct.conf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Appearance]\ncustom_palette=true\nstyle=Fusion\ncolor_scheme_path=%1\n")
                    .arg(QString::fromLatin1(scheme().colours))
                    .toUtf8());
        f.close();
        desk.shellEnvironment(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
    }

    // Every shown, enabled label and field with text inside the node (a window), and the cells
    // asked for; each one that does not read is reported with its contrast.
    void expectReadable(const QString& where, int under,
                        const QList<std::tuple<Control, int, QString>>& cells = {}) {
        const State s = d->state();
        const QImage picture = d->screen();
        ASSERT_FALSE(picture.isNull()) << "sem imagem da tela";
        int checked = 0;
        for (int i = 0; i < s.tree().nodes.size(); ++i) {
            const Node& n = s.tree().nodes[i];
            if (n.role != ATSPI_ROLE_LABEL && n.role != ATSPI_ROLE_TEXT) continue;
            if (!n.is(ATSPI_STATE_SHOWING) || !n.is(ATSPI_STATE_ENABLED) || !s.tree().within(i, under))
                continue;
            const QString text = n.role == ATSPI_ROLE_TEXT ? d->reader().text(n.ref) : n.name;
            // A masked field with nothing typed shows only its literals.
            if (!std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
                continue;
            const Rect r = d->reader().extents(n.ref);
            if (!r.valid()) continue;
            ++checked;
            // A label has no frame; a field's frame is left out.
            const double c = textContrast(picture, r, n.role == ATSPI_ROLE_LABEL ? 0 : 3);
            EXPECT_GE(c, 4.5) << where.toStdString() << ": " << describe(n.control()).toStdString() << " \""
                              << text.toStdString() << "\" tem contraste " << c;
        }
        for (const auto& [grid, row, column] : cells) {
            const Rect r = d->cellRect(grid, row, column);
            ASSERT_TRUE(r.valid()) << where.toStdString() << ": célula " << row << "/"
                                   << column.toStdString();
            ++checked;
            const double c = textContrast(picture, r, 3);
            EXPECT_GE(c, 4.5) << where.toStdString() << ": " << describe(grid).toStdString() << " linha "
                              << row << ", " << column.toStdString() << " (\""
                              << d->text(grid, row, column).toStdString() << "\") tem contraste " << c;
        }
        EXPECT_GT(checked, 0) << where.toStdString() << ": nenhum texto visto";
    }
};

TEST_P(Contrast, EveryScreenReads) {
    ASSERT_NO_FATAL_FAILURE(typePeriod());
    d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o filtro aberto"),
                           [](const State& s) { return s.modal() == kFilter && s.modalHasKeyboard(); }));
    expectReadable(QStringLiteral("filtro"), d->last().modalNode());
    d->click(kConfirmFilter);
    ASSERT_TRUE(d->waitFor(QStringLiteral("os orçamentos listados"), [](const State& s) {
        return s.noModal() && !s.busy() && s.rows(kQuotes) > 0 && !s.focusInPanel();
    }));
    const QList<std::tuple<Control, int, QString>> quotes{{kQuotes, 0, QStringLiteral("Nr. Orçamento")},
                                                          {kQuotes, 1, QStringLiteral("Nome do Cliente")}};
    expectReadable(QStringLiteral("painel da filial e orçamentos"), 0, quotes);

    // The raw materials: the first row is short of stock (red and bold), the second is not; a cell
    // that is not the current one, so that it shows the list's own colours.
    ASSERT_NO_FATAL_FAILURE(enterPage(1, kMaterials));
    // The quantities in sight, on a row of their own.
    d->key(QStringLiteral("Down Down Tab Tab Tab Tab"));
    ASSERT_TRUE(d->settle());
    ASSERT_TRUE(d->text(kMaterials, 0, kQuantityColumn).contains(QStringLiteral("estoque insuficiente")))
        << d->text(kMaterials, 0, kQuantityColumn).toStdString();
    expectReadable(QStringLiteral("matérias-primas"), 0,
                   {{kMaterials, 0, kQuantityColumn}, {kMaterials, 1, kQuantityColumn}});

    d->key(QStringLiteral("alt+o i"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela do relatório aberta"),
                           [](const State& s) { return s.modal() == kReport && s.modalHasKeyboard(); }));
    expectReadable(QStringLiteral("tela do relatório"), d->last().modalNode());
}

INSTANTIATE_TEST_SUITE_P(Desktop, Contrast,
                         ::testing::Combine(::testing::Values(Wm::Openbox), ::testing::ValuesIn(kSchemes)),
                         caseName<Scheme>);

}  // namespace
}  // namespace ore::desktop
