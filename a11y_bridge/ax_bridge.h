#ifndef TARNWICK_AX_BRIDGE_H
#define TARNWICK_AX_BRIDGE_H
/*
 * The accessibility bridge: the desktop accessibility interface (elements, attributes,
 * actions, values of every kind, observers and notifications, text markers, the
 * system-wide element, process trust) as plain C functions over opaque handles.
 *
 * Ownership: every function whose name contains "copy" or "create", every out-parameter
 * that receives an object, every array or dictionary item returned and every object
 * handed to an observer callback gives the caller one reference. The caller gives it
 * back with a release: the value, string, element, text-marker and text-marker-range
 * releases are interchangeable (each drops one reference of any object), callback
 * arguments may also go back through ax_observer_release_callback, and observer boxes
 * go back through ax_observer_release. Every release accepts null. Arguments are
 * borrowed. Names are NUL-terminated UTF-8.
 *
 * Status results: 0 for success or one of the AX_ERROR_* codes. A missing required
 * argument (null element, name or out-pointer, negative count) gives
 * AX_ERROR_ILLEGAL_ARGUMENT without doing anything else; whenever a status is not 0 the
 * out-parameter is set to null.
 *
 * On Linux the data functions (values, strings, arrays, dictionaries, data, text
 * markers) are real. No application can be reached: after their argument checks the
 * functions that would message an application answer AX_ERROR_API_DISABLED, and the
 * process is never trusted. The observer registry and its dispatch are real.
 *
 * Threading: every function may be called from any thread. Observer callbacks run on
 * the thread that runs the run loop the observer is scheduled on; the registry lock is
 * never held while a callback runs.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Any object crossing the boundary: element, value, string, text marker, text-marker
 * range or observer box. */
typedef struct ax_object ax_object;
typedef ax_object* ax_element_ref;
typedef ax_object* ax_value_ref;
typedef ax_object* ax_string_ref;
typedef ax_object* ax_text_marker_ref;
typedef ax_object* ax_text_marker_range_ref;
typedef ax_object* ax_observer_ref;
typedef unsigned long ax_type_id;

enum {
  AX_SUCCESS = 0,
  AX_ERROR_FAILURE = -25200,
  AX_ERROR_ILLEGAL_ARGUMENT = -25201,
  AX_ERROR_INVALID_UI_ELEMENT = -25202,
  AX_ERROR_INVALID_UI_ELEMENT_OBSERVER = -25203,
  AX_ERROR_CANNOT_COMPLETE = -25204,
  AX_ERROR_ATTRIBUTE_UNSUPPORTED = -25205,
  AX_ERROR_ACTION_UNSUPPORTED = -25206,
  AX_ERROR_NOTIFICATION_UNSUPPORTED = -25207,
  AX_ERROR_NOT_IMPLEMENTED = -25208,
  AX_ERROR_NOTIFICATION_ALREADY_REGISTERED = -25209,
  AX_ERROR_NOTIFICATION_NOT_REGISTERED = -25210,
  AX_ERROR_API_DISABLED = -25211,
  AX_ERROR_NO_VALUE = -25212,
  AX_ERROR_PARAMETERIZED_ATTRIBUTE_UNSUPPORTED = -25213,
  AX_ERROR_NOT_ENOUGH_PRECISION = -25214,
};

/* What ax_value_kind answers. There is no kind 18: anything unknown is 255. */
enum {
  AX_KIND_NULL = 0,
  AX_KIND_STRING = 1,
  AX_KIND_BOOL = 2,
  AX_KIND_I64 = 3,
  AX_KIND_F64 = 4,
  AX_KIND_ELEMENT = 5,
  AX_KIND_ARRAY = 6,
  AX_KIND_POINT = 7,
  AX_KIND_SIZE = 8,
  AX_KIND_RECT = 9,
  AX_KIND_RANGE = 10,
  AX_KIND_ERROR = 11,
  AX_KIND_TEXT_MARKER = 12,
  AX_KIND_TEXT_MARKER_RANGE = 13,
  AX_KIND_DATA = 14,
  AX_KIND_DICTIONARY = 15,
  AX_KIND_ATTRIBUTED_STRING = 16,
  AX_KIND_URL = 17,
  AX_KIND_UNKNOWN = 255,
};

typedef struct {
  double x, y;
} ax_point;
typedef struct {
  double width, height;
} ax_size;
typedef struct {
  ax_point origin;
  ax_size size;
} ax_rect;
typedef struct {
  int64_t location, length;
} ax_range;

typedef void (*ax_observer_callback)(ax_observer_ref observer, ax_element_ref element,
                                     ax_string_ref notification, void* user);
typedef void (*ax_observer_info_callback)(ax_observer_ref observer, ax_element_ref element,
                                          ax_string_ref notification, ax_value_ref info,
                                          void* user);

/* Elements */
ax_element_ref ax_ui_element_create_application(int32_t pid);
ax_element_ref ax_system_wide_create(void);
ax_element_ref ax_ui_element_retain(ax_element_ref element);
void ax_ui_element_release(ax_element_ref element);
ax_type_id ax_ui_element_get_type_id(void);
int32_t ax_ui_element_get_pid(ax_element_ref element, int32_t* out_pid);
int32_t ax_ui_element_set_messaging_timeout(ax_element_ref element, float seconds);
int32_t ax_ui_element_copy_element_at_position(ax_element_ref element, float x, float y,
                                               ax_element_ref* out_element);
int32_t ax_ui_element_post_keyboard_event(ax_element_ref element, uint16_t character,
                                          uint16_t virtual_key, bool key_down);
int32_t ax_system_wide_copy_focused_application(ax_element_ref system_wide,
                                                ax_element_ref* out_element);
int32_t ax_system_wide_copy_focused_ui_element(ax_element_ref system_wide,
                                               ax_element_ref* out_element);
int32_t ax_system_wide_copy_focused_window(ax_element_ref system_wide, ax_element_ref* out_element);

/* Attributes and actions */
int32_t ax_attribute_copy_value(ax_element_ref element, const char* name, ax_value_ref* out_value);
int32_t ax_attribute_copy_values(ax_element_ref element, const char* name, intptr_t index,
                                 intptr_t max_count, ax_value_ref* out_array);
int32_t ax_attribute_copy_multiple_values(ax_element_ref element, const char* const* names,
                                          intptr_t count, uint32_t options,
                                          ax_value_ref* out_array);
int32_t ax_attribute_copy_names(ax_element_ref element, ax_value_ref* out_array);
int32_t ax_attribute_copy_parameterized_names(ax_element_ref element, ax_value_ref* out_array);
int32_t ax_attribute_copy_parameterized_value(ax_element_ref element, const char* name,
                                              ax_value_ref parameter, ax_value_ref* out_value);
int32_t ax_attribute_get_value_count(ax_element_ref element, const char* name, intptr_t* out_count);
int32_t ax_attribute_is_settable(ax_element_ref element, const char* name, bool* out_settable);
int32_t ax_attribute_set_value(ax_element_ref element, const char* name, ax_value_ref value);
int32_t ax_action_copy_names(ax_element_ref element, ax_value_ref* out_array);
int32_t ax_action_copy_description(ax_element_ref element, const char* action,
                                   ax_string_ref* out_description);
int32_t ax_action_perform(ax_element_ref element, const char* action);

/* Observers and notifications */
int32_t ax_observer_create(int32_t pid, ax_observer_callback callback, ax_observer_ref* out_box);
int32_t ax_observer_create_with_info(int32_t pid, ax_observer_info_callback callback,
                                     ax_observer_ref* out_box);
ax_type_id ax_observer_get_type_id(void);
void ax_observer_schedule_on_current_run_loop(ax_observer_ref box);
void ax_observer_unschedule_from_run_loop(ax_observer_ref box);
void ax_observer_release(ax_observer_ref box);
void ax_observer_release_callback(ax_object* object);
int32_t ax_notification_add(ax_observer_ref box, ax_element_ref element, const char* notification,
                            void* user);
int32_t ax_notification_remove(ax_observer_ref box, ax_element_ref element,
                               const char* notification);
void ax_run_current_run_loop(void);
void ax_stop_current_run_loop(void);

/* Status names and strings */
ax_string_ref ax_error_copy_description(int32_t status);
ax_string_ref ax_string_retain(ax_string_ref string);
void ax_string_release(ax_string_ref string);
intptr_t ax_string_len(ax_string_ref string);
bool ax_string_copy_utf8(ax_string_ref string, char* buffer, intptr_t capacity);

/* Values */
ax_type_id ax_value_get_type_id(void);
ax_value_ref ax_value_retain(ax_value_ref value);
void ax_value_release(ax_value_ref value);
uint32_t ax_value_kind(ax_value_ref value);
ax_string_ref ax_value_copy_string(ax_value_ref value);
bool ax_value_get_bool(ax_value_ref value, bool* out);
bool ax_value_get_i64(ax_value_ref value, int64_t* out);
bool ax_value_get_f64(ax_value_ref value, double* out);
bool ax_value_get_point(ax_value_ref value, ax_point* out);
bool ax_value_get_size(ax_value_ref value, ax_size* out);
bool ax_value_get_rect(ax_value_ref value, ax_rect* out);
bool ax_value_get_range(ax_value_ref value, ax_range* out);
bool ax_value_get_error_code(ax_value_ref value, int32_t* out);
ax_element_ref ax_value_copy_element(ax_value_ref value);
intptr_t ax_value_array_len(ax_value_ref value);
ax_value_ref ax_value_array_get(ax_value_ref value, intptr_t index);
intptr_t ax_value_dictionary_len(ax_value_ref value);
ax_string_ref ax_value_dictionary_key_at(ax_value_ref value, intptr_t index);
ax_value_ref ax_value_dictionary_value_at(ax_value_ref value, intptr_t index);
intptr_t ax_value_data_len(ax_value_ref value);
bool ax_value_copy_data_bytes(ax_value_ref value, uint8_t* buffer, intptr_t capacity);
ax_value_ref ax_value_create_null(void);
ax_value_ref ax_value_create_string(const char* text);
ax_value_ref ax_value_create_bool(bool value);
ax_value_ref ax_value_create_i64(int64_t value);
ax_value_ref ax_value_create_f64(double value);
ax_value_ref ax_value_create_point(double x, double y);
ax_value_ref ax_value_create_size(double width, double height);
ax_value_ref ax_value_create_rect(double x, double y, double width, double height);
ax_value_ref ax_value_create_range(int64_t location, int64_t length);
ax_value_ref ax_value_create_error_code(int32_t code);
ax_value_ref ax_value_create_data(const uint8_t* bytes, intptr_t length);
ax_value_ref ax_value_create_array(const ax_value_ref* items, intptr_t count);
ax_value_ref ax_value_create_dictionary(const char* const* keys, const ax_value_ref* values,
                                        intptr_t count);
ax_value_ref ax_value_create_element(ax_element_ref element);
ax_value_ref ax_value_create_text_marker(ax_text_marker_ref marker);
ax_value_ref ax_value_create_text_marker_range(ax_text_marker_range_ref range);
bool ax_value_verify_layout(void);

/* Text markers */
ax_type_id ax_text_marker_get_type_id(void);
ax_type_id ax_text_marker_range_get_type_id(void);
ax_text_marker_ref ax_text_marker_create(const uint8_t* bytes, intptr_t length);
ax_text_marker_ref ax_text_marker_retain(ax_text_marker_ref marker);
void ax_text_marker_release(ax_text_marker_ref marker);
ax_text_marker_range_ref ax_text_marker_range_retain(ax_text_marker_range_ref range);
void ax_text_marker_range_release(ax_text_marker_range_ref range);
intptr_t ax_text_marker_len(ax_text_marker_ref marker);
bool ax_text_marker_copy_bytes(ax_text_marker_ref marker, uint8_t* buffer, intptr_t capacity);
ax_text_marker_range_ref ax_text_marker_range_create(ax_text_marker_ref start,
                                                     ax_text_marker_ref end);
ax_text_marker_range_ref ax_text_marker_range_create_with_bytes(const uint8_t* start_bytes,
                                                                intptr_t start_length,
                                                                const uint8_t* end_bytes,
                                                                intptr_t end_length);
ax_text_marker_ref ax_text_marker_range_copy_start_marker(ax_text_marker_range_ref range);
ax_text_marker_ref ax_text_marker_range_copy_end_marker(ax_text_marker_range_ref range);

/* Process trust */
bool ax_process_trust_api_enabled(void);
bool ax_process_trust_is_trusted(void);
bool ax_process_trust_is_trusted_with_prompt(bool prompt);
int32_t ax_process_trust_make_process_trusted(const char* executable_path);

#ifdef __cplusplus
}
#endif

#endif
