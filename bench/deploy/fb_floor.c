/* The floor of the cycle on the Firebird client API: per request the select of pending
 * requests (its first row), a bare kept-alive libcurl exchange, the delete, five inserts and the
 * update, each statement prepared once and run in one autocommit transaction (so each takes
 * effect at once), until no request is pending.
 *
 *   fb_floor DATABASE USER PASSWORD URL CAFILE
 *
 * Prints "REQUESTS <n>" at the end. */
#include <ibase.h>

#include "floor_common.h"

/* Attaches, prepares four statements, then loops in main: the select's first row is copied to
   text, its request is exchanged, the chassis's old campaign rows are replaced, and the update
   flags the request so that the next select passes over it. Values travel as text through the
   descriptors in struct stmt. The client calls report into this one status vector, which check
   prints before exiting, so a result must be checked before the next call overwrites it. */
static ISC_STATUS status[20];

static void check(ISC_STATUS rc, const char* what) {
    if (rc == 0) return;
    char line[512];
    const ISC_STATUS* s = status;
    fprintf(stderr, "fb_floor: %s:", what);
    while (fb_interpret(line, sizeof line, &s) > 0) fprintf(stderr, " %s", line);
    fprintf(stderr, "\n");
    exit(1);
}

/* The out descriptor points into this struct's own buffers and nulls, so it must not be copied or
   moved once prepared. */
struct stmt {
    isc_stmt_handle handle;
    XSQLDA* in;
    XSQLDA* out;
    short nulls[16];
    char buffers[16][256];
};

static XSQLDA* sqlda(int n) {
    XSQLDA* d = calloc(1, XSQLDA_LENGTH(n));
    d->version = SQLDA_VERSION1;
    d->sqln = (short)n;
    return d;
}

static void prepare(struct stmt* st, isc_db_handle* db, isc_tr_handle* tr, const char* sql,
                    int params) {
    memset(st, 0, sizeof *st);
    check(isc_dsql_allocate_statement(status, db, &st->handle), "allocate");
    st->out = sqlda(16);
    /* Length 0 means the SQL ends at its NUL. The call also describes the select list in out; for
       the delete, insert and update sqld is 0 and the loop below does nothing. */
    check(isc_dsql_prepare(status, tr, &st->handle, 0, sql, SQL_DIALECT_V6, st->out), sql);
    /* The output columns read as text of up to 254 bytes. */
    for (int i = 0; i < st->out->sqld; ++i) {
        XSQLVAR* v = &st->out->sqlvar[i];
        /* The added 1 marks the column nullable, so a null shows in sqlind. A varying value starts
           with a 2-byte length: 2 + 254 fills the 256-byte buffer. */
        v->sqltype = SQL_VARYING + 1;
        v->sqllen = 254;
        v->sqldata = st->buffers[i];
        v->sqlind = &st->nulls[i];
    }
    st->in = sqlda(params);
    st->in->sqld = (short)params;
}

/* Binds the values as text, in order. */
static void bindText(struct stmt* st, const char** values) {
    for (int i = 0; i < st->in->sqld; ++i) {
        XSQLVAR* v = &st->in->sqlvar[i];
        /* This type is not nullable, so it needs no indicator. Only the pointer is stored, so the
           values must live until the execute. */
        v->sqltype = SQL_TEXT;
        v->sqllen = (short)strlen(values[i]);
        v->sqldata = (char*)values[i];
        v->sqlind = NULL;
    }
}

static void column(struct stmt* st, int i, char* out) {
    const short len = *(short*)st->buffers[i];
    if (st->nulls[i] != 0) {
        out[0] = '\0';
        return;
    }
    memcpy(out, st->buffers[i] + 2, (size_t)len);
    out[len] = '\0';
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: fb_floor DATABASE USER PASSWORD URL CAFILE\n");
        return 2;
    }
    char dpb[512];
    int n = 0;
    /* After the version byte, each item is a tag, a one-byte length and its bytes: a 6-character
       user and a 9-character password make 1 + 8 + 11 = 20 bytes. */
    dpb[n++] = isc_dpb_version1;
    dpb[n++] = isc_dpb_user_name;
    dpb[n++] = (char)strlen(argv[2]);
    memcpy(dpb + n, argv[2], strlen(argv[2]));
    n += (int)strlen(argv[2]);
    dpb[n++] = isc_dpb_password;
    dpb[n++] = (char)strlen(argv[3]);
    memcpy(dpb + n, argv[3], strlen(argv[3]));
    n += (int)strlen(argv[3]);
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    check(isc_attach_database(status, 0, argv[1], &db, (short)n, dpb), "attach");
    /* Reads take the last committed row version without waiting for a writer. Conflicting writes
       wait for at most the timeout, 4 bytes with the lowest first: 30 seconds. */
    static char tpb[] = {isc_tpb_version3,    isc_tpb_write, isc_tpb_read_committed,
                         isc_tpb_rec_version, isc_tpb_wait,  isc_tpb_autocommit,
                         isc_tpb_lock_timeout, 4, 30, 0, 0, 0};
    check(isc_start_transaction(status, &tr, 1, &db, (unsigned short)sizeof tpb, tpb), "start");

    struct stmt select, del, ins, upd;
    prepare(&select, &db, &tr, kSelect, 0);
    prepare(&del, &db, &tr, kDelete, 1);
    prepare(&ins, &db, &tr, kInsert, 4);
    prepare(&upd, &db, &tr, kUpdate, 2);
    /* The order of select * depends on the table, so positions are found by name, once. Firebird
       stores unquoted names in upper case. */
    int dnCol = -1, keyCol = -1, optCol = -1, chassisCol = -1;
    for (int i = 0; i < select.out->sqld; ++i) {
        const char* name = select.out->sqlvar[i].sqlname;
        if (strcmp(name, "NUMERO_DN") == 0) dnCol = i;
        if (strcmp(name, "CHAVE_ACESSO") == 0) keyCol = i;
        if (strcmp(name, "NUM_OPCAO") == 0) optCol = i;
        if (strcmp(name, "CHASSI") == 0) chassisCol = i;
    }

    struct floor_http http;
    floorHttpOpen(&http, argv[4], argv[5]);
    long requests = 0;
    for (;;) {
        check(isc_dsql_execute(status, &tr, &select.handle, SQL_DIALECT_V6, NULL), "select");
        /* 100 means no more rows; check would take it for an error, so it is tested first. */
        const ISC_STATUS fetched = isc_dsql_fetch(status, &select.handle, SQL_DIALECT_V6,
                                                  select.out);
        if (fetched == 100) {
            check(isc_dsql_free_statement(status, &select.handle, DSQL_close), "close");
            break;
        }
        check(fetched, "fetch");
        char dn[256], key[256], opt[256], chassis[256];
        column(&select, dnCol, dn);
        column(&select, keyCol, key);
        column(&select, optCol, opt);
        column(&select, chassisCol, chassis);
        /* Ends the cursor but keeps the statement prepared; executing the select again over an
           open cursor would fail. */
        check(isc_dsql_free_statement(status, &select.handle, DSQL_close), "close");

        floorHttpExchange(&http, chassis, dn, key, opt);

        const char* delValues[] = {chassis};
        bindText(&del, delValues);
        check(isc_dsql_execute(status, &tr, &del.handle, SQL_DIALECT_V6, del.in), "delete");
        for (int c = 0; c < FLOOR_CAMPAIGNS; ++c) {
            char grupo[32], frase[128];
            snprintf(grupo, sizeof grupo, "G%d", c + 1);
            snprintf(frase, sizeof frase, "Campanha %d do chassi %s", c + 1, chassis);
            const char* insValues[] = {chassis, grupo, frase, "A"};
            bindText(&ins, insValues);
            check(isc_dsql_execute(status, &tr, &ins.handle, SQL_DIALECT_V6, ins.in), "insert");
        }
        /* Comes last, so a run that stops earlier leaves the request pending, and the next run's
           delete clears any campaigns already inserted. */
        const char* updValues[] = {"S", chassis};
        bindText(&upd, updValues);
        check(isc_dsql_execute(status, &tr, &upd.handle, SQL_DIALECT_V6, upd.in), "update");
        ++requests;
    }
    floorHttpClose(&http);
    /* Autocommit keeps the transaction handle active, and it must end before the detach. */
    check(isc_commit_transaction(status, &tr), "commit");
    check(isc_detach_database(status, &db), "detach");
    printf("REQUESTS %ld\n", requests);
    return 0;
}
