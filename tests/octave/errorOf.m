function [identifier, message] = errorOf(fn)
%ERROROF  The identifier and message of the error FN raises, or
%   '(no error)' and '' when it raises none.
  identifier = '(no error)';
  message = '';
  try
    fn();
  catch err
    identifier = err.identifier;
    message = err.message;
  end
end
