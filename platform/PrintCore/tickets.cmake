# Print Core: tickets, sessions and the job options of a print-settings ticket.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Ticket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TicketHandles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobOptions.cpp)

chroma_add_test(NAME printcore_ticket_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TicketTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/SessionTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/JobOptionsTest.cpp
  LIBS platform platform_testing Chroma::cups)
