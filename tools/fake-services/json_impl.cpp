// The Boost.JSON implementation, compiled once for the whole tool.
#include <boost/json/src.hpp>
