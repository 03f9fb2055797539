# The scan order the core hands to the scan lanes.
target_sources(tarnwick_core PRIVATE model/scan_request.cpp)
