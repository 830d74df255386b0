// The X server, where the program runs on X11: the application's connection, atoms by name
// and the 32-bit values of a window property, for the frame the window manager gives the
// main window and the dialogs.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

// The application's connection; none on any other platform, the offscreen one included.
xcb_connection_t* X11Connection();

// The atom of that name; XCB_ATOM_NONE where the server gives none.
xcb_atom_t X11Atom(xcb_connection_t* connection, const char* name);

// The values of a property whose items are 32 bits wide, of `type` unless any is asked for;
// none where the window has no such property.
std::vector<std::uint32_t> X11Cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                        xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY);
