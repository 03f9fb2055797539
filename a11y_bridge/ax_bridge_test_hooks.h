#ifndef TARNWICK_AX_BRIDGE_TEST_HOOKS_H
#define TARNWICK_AX_BRIDGE_TEST_HOOKS_H
/*
 * Test hooks of the accessibility bridge: the objects no create function makes (an
 * attributed string, a URL, an AXValue of the illegal type, a dictionary with keys of
 * any kind), the observer behind a box, a stand-in for the system calling the observer
 * trampoline, and the number of live objects. Not for the program's own use.
 *
 * Threading: as the bridge. ax_test_fire_trampoline hands the trampoline to the run loop
 * the observer is scheduled on (it runs when that loop runs), or runs it on the calling
 * thread when the observer is not scheduled.
 */

#include "a11y_bridge/ax_bridge.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number of bridge objects not yet freed. */
intptr_t ax_test_live_objects(void);

ax_value_ref ax_test_create_attributed_string(const char* text);
ax_value_ref ax_test_create_url(const char* absolute);
/* An AXValue whose type is the illegal one. */
ax_value_ref ax_test_create_illegal_value(void);
/* A dictionary whose keys are any objects (null keys skip the entry). */
ax_value_ref ax_test_create_dictionary(const ax_object* const* keys, const ax_value_ref* values,
                                       intptr_t count);

/* The observer held by a box (+1), which outlives the box's release. */
ax_object* ax_test_observer_of(ax_observer_ref box);
/* What the system does when a notification arrives for an observer: calls the bridge's
 * trampoline with the observer, the element, the notification name, the info
 * dictionary (may be null) and the user pointer given when it was added. */
void ax_test_fire_trampoline(ax_object* observer, ax_element_ref element, const char* notification,
                             ax_value_ref info, void* user);

#ifdef __cplusplus
}
#endif

#endif
