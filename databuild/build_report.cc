#include "databuild/build_report.h"
