-- Role editing keeps to the granter's own rights in both directions: a role whose rights the
-- caller could not hand out (the administrators' role, for a member who only manages roles) is
-- neither renamed, stripped of rights nor deleted by that caller. Names and descriptions are
-- bounded.
ALTER TABLE public.roles
  ADD CONSTRAINT roles_name_length CHECK (char_length(name) BETWEEN 1 AND 100),
  ADD CONSTRAINT roles_description_length CHECK (description IS NULL OR char_length(description) <= 1000);
