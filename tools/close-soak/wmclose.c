/* Asks a program's window to close as a window manager does (the close
 * button, Alt+F4): a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind.
 * Xvfb has no window manager to send it.
 *
 *   wmclose PID           close the shown top-level window of PID
 *   wmclose --find PID    print its window id (for xdotool), close nothing
 *
 * Exit status 0 when sent (or found), 1 when there is no such window. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

int main(int argc, char **argv) {
    int find = argc == 3 && strcmp(argv[1], "--find") == 0;
    if (argc != 2 && !find) {
        fprintf(stderr, "usage: wmclose [--find] PID\n");
        return 2;
    }
    uint32_t pid = (uint32_t)strtoul(argv[argc - 1], NULL, 10);
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) return 2;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_atom_t pidAtom = atom(c, "_NET_WM_PID"), protocols = atom(c, "WM_PROTOCOLS"),
               del = atom(c, "WM_DELETE_WINDOW");
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), NULL);
    xcb_window_t found = 0;
    for (int i = 0; tree && (!found || getenv("WMCLOSE_VERBOSE")) && i < xcb_query_tree_children_length(tree); ++i) {
        xcb_window_t w = xcb_query_tree_children(tree)[i];
        xcb_get_property_reply_t *p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), NULL);
        int mine = p && xcb_get_property_value_length(p) == 4 &&
                   *(uint32_t *)xcb_get_property_value(p) == pid;
        free(p);
        if (!mine) continue;
        xcb_get_window_attributes_reply_t *a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), NULL);
        int shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        if (!shown) continue;
        xcb_get_property_reply_t *t = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, protocols, XCB_ATOM_ATOM, 0, 32), NULL);
        for (int k = 0; t && k < xcb_get_property_value_length(t) / 4; ++k)
            if (((xcb_atom_t *)xcb_get_property_value(t))[k] == del) found = w;
        free(t);
        if (getenv("WMCLOSE_VERBOSE")) fprintf(stderr, "wmclose: 0x%x shown%s\n", w, found == w ? ", takes WM_DELETE_WINDOW" : "");
    }
    free(tree);
    if (!found) return 1;
    if (find) {
        printf("%u\n", found);
        return 0;
    }
    xcb_client_message_event_t m;
    memset(&m, 0, sizeof m);
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = found;
    m.type = protocols;
    m.data.data32[0] = del;
    m.data.data32[1] = XCB_CURRENT_TIME;
    /* Checked: the answer comes after the server has sent the message on. */
    xcb_generic_error_t *error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, found, XCB_EVENT_MASK_NO_EVENT, (const char *)&m));
    xcb_disconnect(c);
    if (error) {
        free(error);
        return 1;
    }
    return 0;
}
