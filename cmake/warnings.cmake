# Warnings are set per target, so outside code (Qt's moc output aside) keeps its own flags.
function(tov_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TOV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
