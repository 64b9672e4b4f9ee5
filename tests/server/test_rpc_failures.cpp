// Every failure of a call becomes its code and text in one place; what the database says stays in the log.
#include "server/db/rpcerror.h"
#include "server/stock/dispatch.h"

#include <data/errors.h>
#include <rpc/envelope.h>

#include <gtest/gtest.h>
#include <QStringList>
#include <stdexcept>

namespace {

// Hands callFailure stored exceptions of several types and checks the code and text that come
// back, then what it writes to the log. The failures travel as std::exception_ptr, so that
// unrelated types, even a plain int, fit one table. The second test collects log lines in g_logged
// through a temporary Qt message handler.
template <class E>
std::exception_ptr thrown(E e) {
    return std::make_exception_ptr(std::move(e));
}

TEST(RpcFailures, EachFailureAnswersItsCodeAndNeverTheDatabasesText) {
    using ore::server::ErrorCode::Internal;
    using ore::server::ErrorCode::InvalidParams;
    using ore::server::ErrorCode::Refused;
    struct Case {
        const char* name;
        std::exception_ptr failure;
        int code;
        const char* message;
    };
    // The sizes show how the text is made: 20 << 20 bytes reads "20.0 MB" and 21 << 20 reads "21.0
    // MB". With the last flag set, the count becomes "mais de 1200 linhas" and the size so far is
    // told as well. The std::runtime_error carries a text of its own, which must not reach the
    // answer.
    const Case cases[] = {
        {"recusa", thrown(ore::server::RpcError(Refused, QStringLiteral("Filial 0009 não cadastrada."))),
         Refused, "Filial 0009 não cadastrada."},
        {"banco", thrown(ore::server::DbError(QStringLiteral("no such table: SEGREDO"))), Internal,
         "Erro interno do servidor de aplicação ao acessar o banco de dados."},
        {"pacote ilegível", thrown(ore::DataError(QStringLiteral("Campo QT repetido no pacote."))),
         InvalidParams, "Campo QT repetido no pacote."},
        {"resposta grande demais", thrown(ore::rpc::AnswerTooLarge{600000, 0, 500000, 20 << 20}), Refused,
         "A consulta traz um pacote de 600000 linhas, mais do que uma retirada, entrada ou gravação pode "
         "enviar de volta ao servidor (até 500000 linhas e 20.0 MB por pacote). Restrinja o período ou o "
         "filtro."},
        {"resposta grande demais, vista ainda em construção",
         thrown(ore::rpc::AnswerTooLarge{1200, 21 << 20, 500000, 20 << 20, true}), Refused,
         "A consulta traz um pacote de mais de 1200 linhas (21.0 MB), mais do que uma retirada, entrada ou "
         "gravação pode enviar de volta ao servidor (até 500000 linhas e 20.0 MB por pacote). Restrinja o "
         "período ou o filtro."},
        {"imprevisto", thrown(std::runtime_error("std::bad_alloc")), Internal,
         "Erro interno do servidor de aplicação."},
        {"nem exceção padrão", thrown(42), Internal, "Erro interno do servidor de aplicação."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ore::rpc::RpcError e = ore::server::callFailure(c.failure, QStringLiteral("GetRetEst"));
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message.toStdString(), c.message);
        EXPECT_FALSE(e.message.contains(QStringLiteral("SEGREDO")));
    }
}

// PostgreSQL's texts come in several lines (ERROR, DETAIL, HINT): the log gets them on one.
QStringList g_logged;

TEST(RpcFailures, ADatabaseTextStaysOnOneLineOfTheLog) {
    g_logged.clear();
    // Qt takes a plain function pointer here, so the lambda can capture nothing and has to write
    // to a global.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { g_logged << m; });
    ore::server::callFailure(
        thrown(ore::server::DbError(QStringLiteral("ERROR:  deadlock detected\nDETAIL:  Process 1 waits.\r\n"
                                                   "HINT:  See the log.\n"))),
        QStringLiteral("GetRetEst"));
    // Put back before the checks: a failing ASSERT_EQ leaves the test at once and would keep the
    // collecting handler installed.
    qInstallMessageHandler(previous);
    ASSERT_EQ(g_logged.size(), 1);
    EXPECT_FALSE(g_logged[0].contains(u'\n') || g_logged[0].contains(u'\r')) << g_logged[0].toStdString();
    // "\r\n" gives one separator, not two, and the final line break gives none. Only the end is
    // compared, which leaves room for a prefix.
    EXPECT_TRUE(g_logged[0].endsWith(
        QStringLiteral("ERROR:  deadlock detected | DETAIL:  Process 1 waits. | HINT:  See the log.")))
        << g_logged[0].toStdString();
}

}  // namespace
