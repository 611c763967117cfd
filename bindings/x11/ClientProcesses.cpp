/*
 * Asks the X server, through the X-Resource extension, which local process owns each window of a
 * list. processesOfWindows starts from zeros, sends one request per window without waiting, and
 * hands each batch of cookies to collect, which waits for the replies and writes every pid found
 * by pidOf at its window's index. If the library or the extension is absent the zeros stay, so the
 * result is as long as the input in every case.
 */
#include "ClientProcesses.h"

#include <xcb/res.h>

#include <string>
#include <utility>

#include "Connection.h"
#include "LoadedLibrary.h"
#include "X11Log.h"

namespace tovra::x11 {

namespace {

constexpr char kLibxcbRes[] = "libxcb-res.so.0";
constexpr std::size_t kBatch = 256;  // a bounded number of requests in flight

// The X-Resource functions (and the extension's record, which XCB keys its cache by) that this
// file uses, looked up once.
struct XcbRes : common::FunctionTable {
    xcb_extension_t* id = nullptr;
    decltype(&xcb_res_query_client_ids) queryClientIds = nullptr;
    decltype(&xcb_res_query_client_ids_reply) queryClientIdsReply = nullptr;
    decltype(&xcb_res_query_client_ids_ids_iterator) idsIterator = nullptr;
    decltype(&xcb_res_client_id_value_next) valueNext = nullptr;
    decltype(&xcb_res_client_id_value_value_length) valueLength = nullptr;
    decltype(&xcb_res_client_id_value_value) value = nullptr;
};

// The symbol names are plain strings, so the compiler cannot check that a name belongs to the
// field it fills.
void lookUpXcbRes(common::LoadedLibrary& library, XcbRes& res) {
    library.lookUp("xcb_res_id", res.id);
    library.lookUp("xcb_res_query_client_ids", res.queryClientIds);
    library.lookUp("xcb_res_query_client_ids_reply", res.queryClientIdsReply);
    library.lookUp("xcb_res_query_client_ids_ids_iterator", res.idsIterator);
    library.lookUp("xcb_res_client_id_value_next", res.valueNext);
    library.lookUp("xcb_res_client_id_value_value_length", res.valueLength);
    library.lookUp("xcb_res_client_id_value_value", res.value);
}

const XcbRes& xcbRes() {
    return common::functionTable(kLibxcbRes, lookUpXcbRes);
}

using Cookies = std::vector<std::pair<std::size_t, xcb_res_query_client_ids_cookie_t>>;

// The local client pid among the ids of one reply; 0 when it has none.
std::uint32_t pidOf(const XcbRes& res, const xcb_res_query_client_ids_reply_t* reply) {
    // rem counts the values left. Their length varies, so valueNext must do the stepping.
    for (auto ids = res.idsIterator(reply); ids.rem > 0; res.valueNext(&ids)) {
        // Which client id the value answers; its length is read through XCB below.
        [[maybe_unused]] const auto& [answered, length] = *ids.data;
        // The length is tested before element 0 is read, since a value may carry no data.
        if ((answered.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            res.valueLength(ids.data) >= 1) {
            return res.value(ids.data)[0];
        }
    }
    return 0;
}

void collect(xcb_connection_t* c, const XcbRes& res, const Cookies& cookies,
             std::vector<std::uint32_t>& pids) {
    for (const auto& [i, cookie] : cookies) {
        // A request that brings no reply leaves its window at 0 and does not stop the others.
        if (const auto reply = waitReply(c, res.queryClientIdsReply, cookie)) {
            pids[i] = pidOf(res, reply.get());
        }
    }
}

}  // namespace

std::vector<std::uint32_t> processesOfWindows(xcb_connection_t* c,
                                              const std::vector<xcb_window_t>& windows) {
    std::vector<std::uint32_t> pids(windows.size(), 0);
    if (windows.empty()) {
        return pids;
    }
    const XcbRes& res = xcbRes();
    // This test comes before any use of res, whose pointers may be null when a symbol was not
    // found.
    if (!res.missing.empty()) {
        x11Log("X11: no libxcb-res, so the process of a window without _NET_WM_PID is not known: " +
               res.missing);
        return pids;
    }
    if (!connection().hasExtension(res.id)) {
        return pids;
    }
    Cookies cookies;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // The request accepts any resource id of a client, so the window's own id serves to name
        // it.
        const xcb_res_client_id_spec_t clientOfWindow{windows[i],
                                                      XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        cookies.emplace_back(i, res.queryClientIds(c, 1, &clientOfWindow));
        // The second condition collects the last, partly filled batch: 600 windows are collected
        // as 256, 256 and 88, and without it those 88 would stay 0.
        if (cookies.size() == kBatch || i + 1 == windows.size()) {
            collect(c, res, cookies, pids);
            cookies.clear();
        }
    }
    return pids;
}

}  // namespace tovra::x11
