/* The floor of the cycle through ODBC: per request the select of pending requests (its first
 * row), a bare kept-alive libcurl exchange, the delete, five inserts and the update, each
 * statement prepared once and executed again with new values in autocommit (so each takes
 * effect at once), until no request is pending.
 *
 *   odbc_floor CONNECTION-STRING URL CAFILE
 *
 * Prints "REQUESTS <n>" at the end. */
#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include "floor_common.h"

/* Connects, prepares four statements, then loops in main: execute the select, read its first row
   as text, close the cursor, exchange, then bind and execute the delete, inserts and update. The
   update flags the request, so each pass finds fewer pending and the loop ends when the fetch has
   no row. check exits with the first diagnostic of the handle it is given. It lets SQL_NO_DATA
   through because ODBC 3 returns that for a delete that matches no row, as for a chassis without
   campaigns. */
static void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
    SQLCHAR state[6], message[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, 1, state, &native, message, sizeof message, &len);
    fprintf(stderr, "odbc_floor: %s: [%s] %s\n", what, state, message);
    exit(1);
}

static SQLHSTMT prepare(SQLHDBC dbc, const char* sql) {
    SQLHSTMT st;
    /* With no statement handle yet, a failure here is read from the connection; one in SQLPrepare
       is read from the statement. */
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, "alloc");
    check(SQLPrepare(st, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, st, sql);
    return st;
}

/* Binding stores addresses that the driver reads at execute time, so the lengths must outlive
   bindText. All statements share them: the insert's four values overwrite the delete's one, so
   each execute must directly follow its own bindText. */
static SQLLEN lengths[4];

static void bindText(SQLHSTMT st, const char** values, int n) {
    for (int i = 0; i < n; ++i) {
        lengths[i] = (SQLLEN)strlen(values[i]);
        check(SQLBindParameter(st, (SQLUSMALLINT)(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                               SQL_VARCHAR, 255, 0, (SQLPOINTER)values[i], 0, &lengths[i]),
              SQL_HANDLE_STMT, st, "bind");
    }
}

static void text(SQLHSTMT st, int column, char* out) {
    SQLLEN ind = 0;
    check(SQLGetData(st, (SQLUSMALLINT)column, SQL_C_CHAR, out, 256, &ind), SQL_HANDLE_STMT,
          st, "read");
    /* For a null only the indicator is set, so the empty string is made here. */
    if (ind == SQL_NULL_DATA) out[0] = '\0';
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: odbc_floor CONNECTION-STRING URL CAFILE\n");
        return 2;
    }
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    /* ODBC connections start in autocommit mode, which the loop relies on. With NOPROMPT an
       incomplete connection string fails instead of opening a dialog. */
    check(SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "connect");
    SQLHSTMT select = prepare(dbc, kSelect), del = prepare(dbc, kDelete),
             ins = prepare(dbc, kInsert), upd = prepare(dbc, kUpdate);

    struct floor_http http;
    floorHttpOpen(&http, argv[2], argv[3]);
    int dnCol = 0, keyCol = 0, optCol = 0, chassisCol = 0;
    long requests = 0;
    for (;;) {
        check(SQLExecute(select), SQL_HANDLE_STMT, select, "select");
        /* ODBC columns count from 1, so 0 means not looked up yet; later passes skip this. */
        if (dnCol == 0) {
            SQLSMALLINT count = 0;
            SQLNumResultCols(select, &count);
            for (SQLUSMALLINT i = 1; i <= count; ++i) {
                SQLCHAR name[128];
                SQLSMALLINT len, type, digits, nullable;
                SQLULEN size;
                SQLDescribeCol(select, i, name, sizeof name, &len, &type, &size, &digits,
                               &nullable);
                /* Drivers differ in the case of the names they report: Firebird gives upper case,
                   PostgreSQL lower, so case is ignored. */
                if (strcasecmp((char*)name, "NUMERO_DN") == 0) dnCol = i;
                if (strcasecmp((char*)name, "CHAVE_ACESSO") == 0) keyCol = i;
                if (strcasecmp((char*)name, "NUM_OPCAO") == 0) optCol = i;
                if (strcasecmp((char*)name, "CHASSI") == 0) chassisCol = i;
            }
        }
        const SQLRETURN fetched = SQLFetch(select);
        /* Must be tested here, since check accepts SQL_NO_DATA and the loop would not end. */
        if (fetched == SQL_NO_DATA) {
            SQLCloseCursor(select);
            break;
        }
        check(fetched, SQL_HANDLE_STMT, select, "fetch");
        char dn[256], key[256], opt[256], chassis[256];
        text(select, dnCol, dn);
        text(select, keyCol, key);
        text(select, optCol, opt);
        text(select, chassisCol, chassis);
        /* The row is already copied out. The select cannot be executed again while its cursor is
           open; closing it keeps the statement prepared. */
        SQLCloseCursor(select);

        floorHttpExchange(&http, chassis, dn, key, opt);

        const char* delValues[] = {chassis};
        bindText(del, delValues, 1);
        check(SQLExecute(del), SQL_HANDLE_STMT, del, "delete");
        for (int c = 0; c < FLOOR_CAMPAIGNS; ++c) {
            char grupo[32], frase[128];
            snprintf(grupo, sizeof grupo, "G%d", c + 1);
            snprintf(frase, sizeof frase, "Campanha %d do chassi %s", c + 1, chassis);
            const char* insValues[] = {chassis, grupo, frase, "A"};
            bindText(ins, insValues, 4);
            check(SQLExecute(ins), SQL_HANDLE_STMT, ins, "insert");
        }
        const char* updValues[] = {"S", chassis};
        bindText(upd, updValues, 2);
        check(SQLExecute(upd), SQL_HANDLE_STMT, upd, "update");
        /* Counts exchanges, not rows: two pending rows with the same chassis are flagged by one
           update and count as 1. */
        ++requests;
    }
    floorHttpClose(&http);
    SQLFreeHandle(SQL_HANDLE_STMT, select);
    SQLFreeHandle(SQL_HANDLE_STMT, del);
    SQLFreeHandle(SQL_HANDLE_STMT, ins);
    SQLFreeHandle(SQL_HANDLE_STMT, upd);
    /* Handles go from the inside out: statements, connection, then environment; a connection must
       be disconnected before it is freed. */
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    printf("REQUESTS %ld\n", requests);
    return 0;
}
