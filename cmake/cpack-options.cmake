# Read by cpack before it writes a package (CPACK_PROJECT_CONFIG_FILE). Every time stamp in
# the archives is the date of the CHANGELOG's latest entry, and a zip's times, which are
# local times, are those of UTC.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_SWF_SOURCE_DATE_EPOCH})
set(ENV{TZ} UTC)
