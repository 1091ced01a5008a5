#include "SystemVSegments.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <dlfcn.h>

// Qt's X plugin asks the X server for its shared-memory version, and from version 1.2 on it
// has the server make each new segment and pass it back as a descriptor. With none free, the
// segment never arrives and the plugin waits for it for ever (a window grown then hangs).
// Told 1.1, it makes System V segments itself, which need none, and keeps the pixels off the
// connection: a window's image crosses it as a few bytes instead of all its pixels. The
// program defines the function the plugin calls, so the dynamic linker hands it ours.
extern "C" xcb_shm_query_version_reply_t* xcb_shm_query_version_reply(xcb_connection_t* connection,
                                                                      xcb_shm_query_version_cookie_t cookie,
                                                                      xcb_generic_error_t** error)
{
    auto* reply = static_cast<xcb_shm_query_version_reply_t*>(xcb_wait_for_reply(connection, cookie.sequence, error));
    if (reply && (reply->major_version > 1 || (reply->major_version == 1 && reply->minor_version > 1))) {
        reply->major_version = 1;
        reply->minor_version = 1;
    }
    return reply;
}

bool SharesMemoryWithoutDescriptors()
{
    // Only where the executable exports ours does it come before the library's.
    return dlsym(RTLD_DEFAULT, "xcb_shm_query_version_reply") == reinterpret_cast<void*>(&xcb_shm_query_version_reply);
}
