/* What the two floor loops share: the cycle's statement texts, the request's SOAP body and one
 * kept-alive libcurl exchange. */
#ifndef FLOOR_COMMON_H
#define FLOOR_COMMON_H

#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Holds what keeps the two loops comparable: the same SQL, request and HTTP settings. A program
   calls floorHttpOpen once, floorHttpExchange for each pending request and floorHttpClose at the
   end. The response is only counted, not parsed, so the loops make up this many campaigns
   themselves. */
#define FLOOR_CAMPAIGNS 5

static const char* const kSelect =
    "select * from INT_CHAMADA_RECALL where STATUS_CONSISTENCIA is null";
static const char* const kDelete = "delete from INT_RECALL_VEICULO where CHASSI = ?";
/* Markers are positional: callers bind the values in the order of this column list. */
static const char* const kInsert =
    "insert into INT_RECALL_VEICULO (CHASSI,CAMPANHA,DESCR_CAMPANHA,STATUS) values (?,?,?,?)";
static const char* const kUpdate =
    "update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = ? where CHASSI = ?";

static size_t floorCollect(char* data, size_t size, size_t count, void* out) {
    (void)data;
    *(size_t*)out += size * count;
    /* libcurl aborts the transfer if the count returned differs from the bytes it handed over. */
    return size * count;
}

struct floor_http {
    CURL* handle;
    struct curl_slist* headers;
    /* libcurl does not copy the posted body, so it lives here, where it outlasts the transfer. */
    char body[4096];
};

static void floorHttpOpen(struct floor_http* h, const char* url, const char* ca) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    h->handle = curl_easy_init();
    h->headers = NULL;
    h->headers = curl_slist_append(h->headers, "SOAPAction: \"obterRecalls\"");
    h->headers = curl_slist_append(h->headers, "Content-Type: text/xml; charset=utf-8");
    /* An empty value makes libcurl leave the header out, so no post pauses for a 100 Continue
       answer. */
    h->headers = curl_slist_append(h->headers, "Expect:");
    curl_easy_setopt(h->handle, CURLOPT_URL, url);
    curl_easy_setopt(h->handle, CURLOPT_HTTPHEADER, h->headers);
    curl_easy_setopt(h->handle, CURLOPT_NOPROXY, "*");
    if (ca != NULL && *ca != '\0') curl_easy_setopt(h->handle, CURLOPT_CAINFO, ca);
    curl_easy_setopt(h->handle, CURLOPT_WRITEFUNCTION, floorCollect);
}

/* One exchange on the kept-alive handle: the service's request for this chassis. */
static void floorHttpExchange(struct floor_http* h, const char* chassis, const char* dn,
                              const char* key, const char* option) {
    size_t received = 0;
    long status = 0;
    snprintf(h->body, sizeof h->body,
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
             "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
             "<obterRecalls><filtroTipo>C</filtroTipo><chassi_placa>%s</chassi_placa>"
             "<flag_Recall_Campanha>X</flag_Recall_Campanha><concessionaria>%s</concessionaria>"
             "<usuario>IHSWSDL</usuario><chaveAcesso>%s</chaveAcesso><numOpcao>%s</numOpcao>"
             "</obterRecalls></SOAP-ENV:Body></SOAP-ENV:Envelope>",
             chassis, dn, key, option);
    curl_easy_setopt(h->handle, CURLOPT_POSTFIELDS, h->body);
    /* Points at this call's local counter, so it must be set again for each exchange. */
    curl_easy_setopt(h->handle, CURLOPT_WRITEDATA, &received);
    /* libcurl reports success for HTTP error statuses too, hence the test for 200. A transfer that
       fails outright prints HTTP 0, as status is not yet filled in. */
    if (curl_easy_perform(h->handle) != CURLE_OK ||
        curl_easy_getinfo(h->handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200 || received == 0) {
        fprintf(stderr, "floor: exchange failed (HTTP %ld)\n", status);
        exit(1);
    }
}

static void floorHttpClose(struct floor_http* h) {
    /* The handle uses the header list, so it goes first. */
    curl_easy_cleanup(h->handle);
    curl_slist_free_all(h->headers);
    curl_global_cleanup();
}

#endif
